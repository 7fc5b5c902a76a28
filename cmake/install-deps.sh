#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the main job
# need.  Skips apt entirely when everything is there already, so that
# repeated runs stay fast.
#   cmake/install-deps.sh build   packages to build and run the system
#   cmake/install-deps.sh test    the same plus the test tools and peers
set -euo pipefail

build_packages=(
  cmake ninja-build g++ ccache pkg-config python3
  libtirpc-dev rpcbind rpcsvc-proto
  libgdbm-dev libgdbm-compat-dev libsqlite3-dev
  libtiff-dev libgd-dev
  # the built-in bitmap fonts are made at build time from DejaVu Sans Mono
  libfreetype-dev fonts-dejavu-core
  # capiline opens the local CAPI 2.0 library at run time (dlopen of
  # libcapi20.so.3); the headers give its calls' shapes
  libcapi20-dev libcapi20-3
  # the PostScript interpreter host links Debian's Ghostscript library; the
  # base fonts come with it (fonts-urw-base35)
  libgs-dev fonts-urw-base35
  # pageprint's printer type 11 hands its pages to a CUPS destination
  libcups2-dev
  # ./run checks what arrived with tools nobody here wrote: g3topbm reads the
  # pages as they travelled on the simulated line, tiffinfo and pdfinfo the
  # exported pages, sfftobmp the pages of the simulated ISDN call
  netpbm libtiff-tools poppler-utils sfftobmp
  # the manual pages of an installation (MANPATH=FAXROOT/man man a_ctl) and
  # their check in the tests (man --warnings, man -w)
  man-db groff-base
  # the mail side's recipient directory (LDAP client) and vmailcheck's IMAP
  # login (libcurl's imap:// client)
  libldap-dev libcurl4-openssl-dev
  # the keyed references of the livestatus links (HMAC-SHA256 of libcrypto)
  libssl-dev
  # the mail gateway's sound: GSM 06.10 in Microsoft's packing (libgsm's
  # WAV49), WAVE files of any common coding read by libsndfile and brought
  # to 8 kHz mono by libsamplerate
  libgsm1-dev libsndfile1-dev libsamplerate0-dev
  # the mail gateway's MIME messages: parsed as a stream, headers folded and
  # encoded on output
  libgmime-3.0-dev
  # sap_inbound's printing component prints office documents with
  # LibreOffice, headless, into PDF (pages rendered by poppler's pdftoppm)
  libreoffice-writer-nogui
)
test_packages=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  ncompress procps iproute2 tzdata
  gdbmtool libcrypt-dev tmux
  libtiff-tools poppler-utils qpdf netpbm imagemagick ghostscript
  # the driver kit: pseudo-terminal pairs for the serial device, an SFF reader
  socat sfftobmp
  libgs-common # its sRGB profile is the ICC profile the PDF converter's tests embed
  # strace: fault injection that kills a program at a chosen system call
  # (the store conversion at each of its renames).
  strace
  # faketime: a running alpha's clock set to a chosen weekday and hour (the
  # cheap-tariff times of send jobs)
  faketime
  # the modem line: an outside fax program on the simulated modems
  efax
  # the ISDN voice calls: an independent G.711 coder to check ours and the
  # line audio against, and the tones the recording tests play
  sox
  # pageprint's CUPS printer: the test runs its own cupsd with a queue of the
  # generic PDF printer of cups-filters writing into a file
  cups cups-client cups-filters
  # tests/load/under-stress.sh: the suite and the main job beside a loaded
  # machine (bc adds up its times)
  stress-ng bc
  # road_bench --memory --massif: the heap profile of a server over a long run
  valgrind
  # the mail side's directory tests run their own slapd on a private port,
  # loaded with ldapadd; vmailcheck logs in to a dovecot of its own
  slapd ldap-utils dovecot-imapd
  # the mail receiver's peers: swaks speaks SMTP to it (curl speaks POP3);
  # aiosmtpd is mailsend's server; lighttpd runs livestatus as CGI
  swaks python3-aiosmtpd lighttpd
  # what the mail gateway delivered is unpacked with munpack
  mpack
  # the mail receiver's benchmark measures exim4 beside it, on its own
  # configuration and port (its packaged service is never started)
  exim4-daemon-light
  # setup's tests: systemd-analyze checks the unit it writes, a vfat image
  # (mounted through FUSE where the kernel has no vfat) is a file system
  # that cannot make hard links
  systemd dosfstools fusefat
)

wanted=("${build_packages[@]}")
if [ "${1:-build}" = test ]; then
  wanted+=("${test_packages[@]}")
fi

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}"
