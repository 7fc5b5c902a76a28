# The tests whose programs read the time of day run once more before
# midnight and once in the afternoon (qx_clock_variants), so that a result
# that depends on the hour of the run shows in every run, whatever the hour.
#
# A program is here when its code computes with the local time or the date:
# dated files (the SAP gateway's day logs), times of day in addresses, job
# scripts and options ("12:00" today or tomorrow), cheap-tariff periods and
# night times, the date of a fax's header line, the date and time of print
# headers and search output files, the validity of an SMS.  Programs that
# only measure durations are not.
#
# A test that sets a clock of its own with libfaketime cannot run fairly
# under a second one: its copies skip, saying so (sim::kOwnClock), and the
# skip report counts them apart.
if(NOT COMMAND qx_clock_variants)
  return()
endif()

function(qx_clock_variants_if target)
  if(TARGET ${target})
    qx_clock_variants(${target} ${ARGN})
  endif()
endfunction()

qx_clock_variants_if(base_tests)
qx_clock_variants_if(datlib_tests)
qx_clock_variants_if(mh_tests)
qx_clock_variants_if(alpha_tests PROPERTIES FIXTURES_REQUIRED rpcbind TIMEOUT 120)
qx_clock_variants_if(lksend_tests)
qx_clock_variants_if(pi_tests PROPERTIES FIXTURES_REQUIRED rpcbind TIMEOUT 120 LABELS transfer)
qx_clock_variants_if(pageprint_tests)
qx_clock_variants_if(psconvert_tests)
qx_clock_variants_if(jobsend_tests PROPERTIES FIXTURES_REQUIRED rpcbind TIMEOUT 120)
qx_clock_variants_if(actl_spec_tests PROPERTIES TIMEOUT 120 FIXTURES_REQUIRED rpcbind)
qx_clock_variants_if(gwlib_tests)
qx_clock_variants_if(gwutils_tests)
qx_clock_variants_if(mailsend_tests)
qx_clock_variants_if(smtp_tests)
qx_clock_variants_if(sapconnect_tests)
qx_clock_variants_if(sap_outbound_tests PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED rpcbind)
