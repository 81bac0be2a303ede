#!/bin/sh
# The control fields of each .deb (dpkg-deb -f), and the latest entry of the
# changelog it holds, which must be of the version the package carries.
# usage: fields.sh DIR VERSION
dir=$1 version=$2
arch=$(dpkg --print-architecture) || exit 1
status=0
fail() { echo "FAIL: $*"; status=1; }

# Each line: package, section, and the start of an entry its Depends must hold.
while read -r p section depends; do
    deb=$dir/debs/${p}_${version}_$arch.deb
    [ -f "$deb" ] || { fail "no $deb"; continue; }
    field() { dpkg-deb -f "$deb" "$1"; }
    [ "$(field Package)" = "$p" ] || fail "$p: Package is '$(field Package)'"
    [ "$(field Version)" = "$version" ] || fail "$p: Version is '$(field Version)', expected $version"
    [ "$(field Architecture)" = "$arch" ] || fail "$p: Architecture is '$(field Architecture)', expected $arch"
    [ "$(field Section)" = "$section" ] || fail "$p: Section is '$(field Section)', expected $section"
    field Maintainer | grep -Eqx '[^<>]+ <[^<>@ ]+@[^<>@ ]+>' ||
        fail "$p: Maintainer '$(field Maintainer)' is not 'Name <address>'"
    # A synopsis, then a long description: lines that start with a blank.
    desc=$(field Description)
    synopsis=$(printf '%s\n' "$desc" | head -n 1)
    lines=$(printf '%s\n' "$desc" | sed 1d | grep -c '^ [^ ]')
    { [ -n "$synopsis" ] && [ ${#synopsis} -le 80 ]; } || fail "$p: synopsis '$synopsis'"
    [ "$lines" -ge 2 ] || fail "$p: no long description:
$desc"
    deps=$(field Depends)
    case ", $deps" in
    *", $depends"*) ;;
    *) fail "$p: Depends is '$deps', expected it to hold '$depends'" ;;
    esac
    case $deps in
    *libstdc++6*|*libgcc*) fail "$p: depends on the C++ runtime, which is linked in: $deps" ;;
    esac
    # A real package first, not the virtual one alone (whatever compiler built it).
    if [ "$p" = libludex-dev ] && ! printf '%s\n' "$deps" | grep -Eq '^libstdc\+\+-[0-9]+-dev \| libstdc\+\+-dev$'; then
        fail "$p: Depends is '$deps', expected libstdc++-N-dev | libstdc++-dev"
    fi
    top=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - "./usr/share/doc/$p/changelog.gz" | gzip -dc | head -n 1)
    case $top in
    "kesp-ludex ($version) "*) ;;
    *) fail "$p: the changelog's latest entry is '$top', not of version $version" ;;
    esac
done <<EOF
kesp devel libc6 (>=
ludex interpreters libc6 (>=
libludex-dev devel libstdc++
EOF
[ $status = 0 ] && echo "the control fields of the three packages are as expected"
exit $status
