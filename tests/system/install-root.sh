#!/usr/bin/env bash
# Lays out a complete installation in a FAXROOT from a build tree:
#   etc/config, etc/dcheck                 environment file, the ISAM check tool
#   lambda/{lambda,procwatch}              the supervisor
#   nue, omega, alpha, sigma, theta        the servers, with their record
#                                          descriptions and alpha's store
#   gamma/{gamma_server,gamma_client}      transfer, with its spool e and s
#   pi/{pi,ffcat}                          printing, with its spool e
#   driver/linekernel/bin                  linekernel, libgenlib.so and the
#                                          line drivers (modemline, capiline)
#   driver/linekernel/etc/linestart        what procwatch starts for a line
#   etc/postscript                         the interpreter and pagebuild
#   cmdline, bin                           the command-line tools, the
#                                          conversion launchers and jobsend,
#                                          where built
#   locale/english/us/textdb.{pag,dir}     the texts of the log's meta strings
#                                          and of the text clients
#   locale/german/germany/textdb.{pag,dir} the German texts there are
#   locale/english/us/8859/char_table      the character map of english_us.8859
#   bin/textclient_start, etc/app          textclient, its launcher, textadmin,
#                                          the help viewer's descriptions and files
#   etc/{ziriz2ovov,ruzu2daduv,costroute_setup,groupclean,station_id,
#        store_init,filecheck}, etc/tariffs  the administration tools setup runs
#   bin/{metatext,textfmt,qxprintf,helpbuild,textdb_*}  the text tools
#   files.list, etc/files.count            the release's files and lengths,
#                                          for filecheck
#   man/man{1,5,8}                         the manual pages (MANPATH=FAXROOT/man)
#   gateway/smtp                           the mail receiver (daemon), the mail
#                                          gateway (gateway) and the mail side's
#                                          tools (livestatus, resolvecheck,
#                                          vmailcheck)
#   etc/mailsend                           the mail program of alpha's notices
#   gateway/sapconnect/sap_{outbound,inbound}  the SAP gateway client and server
#   gateway/sapconnect/sap_{setup,idsync,starter}  its installer and tools
# An existing installation is brought up to date; its data stays.
# usage: install-root.sh BUILD_DIR FAXROOT
set -euo pipefail
build=$(cd "$1" && pwd)
root=$2
src=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$root"
root=$(cd "$root" && pwd)

released=() # the installed files of the release, relative to the root
put() { # put FILE DIR [MODE]: a built file into the installation, if built
  [ -e "$1" ] || return 0
  mkdir -p "$2"
  install -m "${3:-0755}" "$1" "$2/"
  released+=("${2#"$root"/}/$(basename "$1")")
}

mkdir -p "$root"/{etc,bin,cmdline,logging,lambda,nue,omega,alpha,sigma,theta,dev} \
  "$root"/alpha/{s,e,p/scratch,p/signature} "$root"/gamma/{e,s} "$root"/pi/e
[ -f "$root/etc/config" ] || printf 'FAXROOT=%s\nLOCALHOSTNAME=localhost\n' "$root" >"$root/etc/config"
# The text database below FAXROOT, found through the installer's search path
# ("?" stands for FAXROOT when a program reads etc/config).
grep -q '^LANGUAGE_SEARCHPATH=' "$root/etc/config" ||
  echo 'LANGUAGE_SEARCHPATH=?/locale/%l/%t/%c/%N;?/locale/%l/%t/%N;?/locale/%l/%N;?/locale/%N' \
    >>"$root/etc/config"
# Callers on this host are trusted by account: root, the owner of FAXROOT and
# the members of this group (none while empty).
grep -q '^QX_ADMIN_GROUP=' "$root/etc/config" || echo 'QX_ADMIN_GROUP=' >>"$root/etc/config"
if [ -f "$build/core/runtime/locale/english/us/textdb.pag" ]; then
  for f in textdb.pag textdb.dir; do
    put "$build/core/runtime/locale/english/us/$f" "$root/locale/english/us" 0644
  done
fi
for f in textdb.pag textdb.dir; do
  put "$build/core/runtime/locale/german/germany/$f" "$root/locale/german/germany" 0644
done
# The character map of the default language where the search path leads
# (?/locale/%l/%t/%c/%N): the text clients' terminal maps and the input map
# of 8-bit text in the conversion are looked up there.
put "$src/core/interfaces/filter/postscript/locale/english/us/8859/char_table" \
  "$root/locale/english/us/8859" 0644

put "$build/core/servers/lambda/lambda" "$root/lambda"
put "$build/core/servers/lambda/procwatch" "$root/lambda"
put "$build/platform/isam/dcheck" "$root/etc"
put "$build/core/servers/nue/nue" "$root/nue"
[ -f "$root/nue/nue.dat" ] || echo 0 >"$root/nue/nue.dat"
put "$build/core/servers/omega/omega" "$root/omega"
for f in "$src"/core/servers/omega/des/*.DES; do put "$f" "$root/omega" 0644; done
put "$build/core/servers/alpha/alpha" "$root/alpha"
for f in "$src"/core/servers/alpha/des/*.DES; do put "$f" "$root/alpha" 0644; done
[ -f "$root/alpha/DIRBUCKET.cfg" ] ||
  printf '0 send\n0 receive\n0 pool\n1 (sig+scratch)\n' >"$root/alpha/DIRBUCKET.cfg"
put "$build/core/servers/sigma/sigma" "$root/sigma"
put "$build/core/servers/theta/theta" "$root/theta"
put "$build/core/servers/gamma/gamma_server" "$root/gamma"
put "$build/core/servers/gamma/gamma_client" "$root/gamma"
put "$build/core/servers/pi/pi" "$root/pi"
put "$build/core/servers/pi/ffcat" "$root/pi"

# The lines: linestart starts linekernel from bin, which loads the driver
# named by the line's type ("gd-<driver>") from beside itself.  The type id
# holds 10 characters, so a driver's name in it has at most seven: each
# driver is installed under its short name as well (gd-modem, gd-capi).
lk=$root/driver/linekernel
put "$build/core/driver/linestart/linestart" "$lk/etc"
put "$build/core/driver/linekernel/linekernel" "$lk/bin"
put "$build/core/driver/genlib/libgenlib.so" "$lk/bin"
for pair in modemline:modem capiline:capi; do
  drv=${pair%%:*} short=${pair#*:}
  if [ -e "$build/core/driver/$drv/$drv.so" ]; then
    put "$build/core/driver/$drv/$drv.so" "$lk/bin"
    install -m 0755 "$build/core/driver/$drv/$drv.so" "$lk/bin/$short.so"
  fi
done
mkdir -p "$lk/data"

# PostScript into pages of alpha documents.
if [ -x "$build/core/interfaces/filter/gshost/gs555" ]; then
  "$src/core/interfaces/filter/install-postscript.sh" "$build" "$root"
fi

# Command-line tools, as far as they are built: each under its own name and
# under the names of its commands (lambda stops alpha with cmdline/a_exit).
tools=()
for tool in a_ctl a_ctl_spec o_ctl o_ctl_spec t_ctl n_ctl l_ctl s_stop g_stop hostcheck; do
  found=$(find "$build/core/interfaces" -maxdepth 4 -type f -name "$tool" -perm -u+x 2>/dev/null |
    head -n 1)
  [ -n "$found" ] && tools+=("$found")
done
if [ ${#tools[@]} -gt 0 ]; then
  "$src/core/interfaces/cmdlines/install-tools.sh" "$root" "${tools[@]}"
fi
for launcher in conv_auto conv_ps conv_text psconvert page2mh pageprint page2laser jobsend; do
  found=$(find "$build/core/interfaces" -maxdepth 4 -type f -name "$launcher" -perm -u+x \
    2>/dev/null | head -n 1)
  [ -n "$found" ] && put "$found" "$root/bin"
done
# textclient: the launcher in bin, the program with the help viewer's
# record descriptions (FILE.DES) and help files in etc/app.
if [ -e "$build/core/clients/ascii/app/textclient" ]; then
  put "$build/core/clients/ascii/app/textclient_start" "$root/bin"
  put "$build/core/clients/ascii/app/textclient" "$root/etc/app"
  for f in "$build"/core/runtime/help/asc/{FILE.DES,help[nrt]_asc*}; do
    put "$f" "$root/etc/app" 0644
  done
fi
# textadmin: run from etc/app, beside its help files and the descriptions
# (the same FILE.DES as textclient's).
if [ -e "$build/core/clients/ascii/adm/textadmin" ]; then
  put "$build/core/clients/ascii/adm/textadmin" "$root/etc/app"
  [ -e "$build/core/clients/ascii/app/textclient" ] ||
    put "$build/core/runtime/help/adm/FILE.DES" "$root/etc/app" 0644
  for f in "$build"/core/runtime/help/adm/help[nrt]_adm*; do
    put "$f" "$root/etc/app" 0644
  done
fi
# The mail side in the gateway directory: the receiver and the gateway,
# which lambda starts from there (gateway/smtp/daemon and gateway/smtp/gateway),
# and its tools.
for tool in daemon gateway livestatus resolvecheck vmailcheck; do
  put "$build/core/gateways/smtp/$tool/$tool" "$root/gateway/smtp"
done
# alpha's notices go out through etc/mailsend, beside its etc/mailsend.ini.
put "$build/core/gateways/smtp/mailsend/mailsend" "$root/etc"

# The administration tools in etc, where setup runs them; capiswitch under
# the names of its two directions.
admin=$build/core/interfaces/admin
for tool in costroute_setup groupclean station_id store_init filecheck; do
  put "$admin/$tool" "$root/etc"
done
if [ -e "$admin/capiswitch" ]; then
  for name in ziriz2ovov ruzu2daduv; do
    install -m 0755 "$admin/capiswitch" "$root/etc/$name"
    released+=("etc/$name")
  done
fi
for f in "$src"/etc/tariffs/lcr_*; do put "$f" "$root/etc/tariffs" 0644; done
# The text tools for scripts and builds.
for f in textfmt/metatext textfmt/textfmt textfmt/qxprintf help/helpbuild textdb_build \
  textdb_diff textdb_dump; do
  put "$build/core/runtime/$f" "$root/bin"
done

# The SAP gateway: its programs beside saprfc.ini, which the administrator
# writes (it holds the SAP and alpha passwords: owner only).
put "$build/core/gateways/sapconnect/sap_outbound" "$root/gateway/sapconnect"
put "$build/core/gateways/sapconnect/sap_inbound" "$root/gateway/sapconnect"
# The printing component for office documents (LibreOffice): sap_inbound
# loads it beside itself, the mail gateway from lib/.
put "$build/platform/qxprlib/qxprlib.so" "$root/gateway/sapconnect" 0644
put "$build/platform/qxprlib/qxprlib.so" "$root/lib" 0644
for tool in sap_setup sap_idsync sap_starter; do
  put "$build/core/gateways/sapconnect/$tool" "$root/gateway/sapconnect"
done

# The manual pages, one per program; a command link of cmdline gets a page
# that includes its program's, so that "man a_mk_dok" finds a_ctl's.
for page in "$src"/docs/man/*.[158]; do
  [ -e "$page" ] || continue
  put "$page" "$root/man/man${page##*.}" 0644
done
for link in "$root"/cmdline/*; do
  [ -L "$link" ] || continue
  target=$(readlink "$link")
  name=$(basename "$link")
  if [ -e "$root/man/man1/$target.1" ] && [ ! -e "$src/docs/man/$name.1" ]; then
    echo ".so man1/$target.1" >"$root/man/man1/$name.1"
  fi
done

# The release's list for filecheck: length and path of every file above.
: >"$root/files.list.tmp"
for f in "${released[@]}"; do
  printf '%10d,%s\n' "$(stat -c %s "$root/$f")" "$f" >>"$root/files.list.tmp"
done
mv "$root/files.list.tmp" "$root/files.list"
echo "${#released[@]}" >"$root/etc/files.count"
echo "installation in $root"
