#!/bin/sh
# The Debian package as a user gets it: made with CPack from the build,
# unpacked into a scratch root, its files and dependencies checked, and the
# unpacked quillon-build run for --version and for a build of the bundled
# example against a scratch stand-in installation.
#   package_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
src=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quillon-package-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
fail() { echo "package test: $*" >&2; exit 1; }

cd "$scratch"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >cpack.log 2>&1 ||
  { cat cpack.log; fail "cpack failed"; }
version=$("$build/quillon-build" --version | sed 's/^quillon-build //')
arch=$(dpkg --print-architecture)
deb="$scratch/out/quillon_${version}_${arch}.deb"
[ -f "$deb" ] || { ls -l "$scratch/out"; fail "no $deb"; }

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' > files.txt
gui=0
[ -x "$build/quillon" ] && gui=1
expected="/usr/bin/quillon-build /usr/share/quillon/Prefs/Lng_English.ini
/usr/share/quillon/Prefs/Lng_French.ini /usr/share/man/man1/quillon-build.1.gz
/usr/share/bash-completion/completions/quillon-build /usr/share/doc/quillon/copyright
/usr/share/doc/quillon/changelog.gz"
if [ $gui = 1 ]; then
  expected="$expected /usr/bin/quillon /usr/share/man/man1/quillon.1.gz
/usr/share/applications/quillon.desktop /usr/share/icons/hicolor/scalable/apps/quillon.svg"
fi
for f in $expected; do
  grep -qx "$f" files.txt || { cat files.txt; fail "the package lacks $f"; }
done
# Nothing of the stand-in installation, the tests or the build tree.
if grep -E 'purebasic|standin|gtest|gmock|_tests$|/include/' files.txt; then
  fail "the package holds files that are not Quillon's"
fi

[ "$(dpkg-deb -f "$deb" Package)" = quillon ] || fail "wrong package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "wrong version"
depends=$(dpkg-deb -f "$deb" Depends)
for need in binutils libpcre2-8-0 libstdc++6; do
  echo "$depends" | grep -q "$need" || fail "Depends lacks $need: $depends"
done
if [ $gui = 1 ]; then
  echo "$depends" | grep -q 'libgtk2.0-0' || fail "Depends lacks GTK+ 2: $depends"
fi
dpkg-deb -f "$deb" Recommends | grep -q fasm || fail "fasm is not recommended"
dpkg-deb -f "$deb" Description | grep -q 'user library' || fail "no description"

dpkg-deb -x "$deb" root
# The licence is the root LICENSE's, and the changelog names this version.
grep -q 'Permission is hereby granted, free of charge' root/usr/share/doc/quillon/copyright ||
  fail "the copyright file does not hold the licence"
gzip -dc root/usr/share/doc/quillon/changelog.gz | head -n 1 | grep -q "^quillon ($version)" ||
  fail "the changelog's first entry is not version $version: add one to packaging/debian/changelog"
# Debian's own checker, where it is installed (scripts/setup.sh installs it):
# no errors.
if command -v lintian >/dev/null 2>&1; then
  lintian --fail-on error "$deb" > lintian.log 2>&1 || { cat lintian.log; fail "lintian reports errors"; }
fi
[ "$(root/usr/bin/quillon-build --version)" = "quillon-build $version" ] || fail "--version"
sh "$src/standin/make_installation.sh" "$scratch/pb" "$build/purebasic" >/dev/null
# A fresh user: no Prefs/ here, the per-user folder in the scratch root; the
# shipped language files come from the package's share/quillon/Prefs/.
mkdir home
HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config \
  root/usr/bin/quillon-build userlib "$src/examples/mathtools/MathTools.pb" \
    --purebasic "$scratch/pb" --project-dir "$scratch/project/" > build.log 2>&1 ||
  { cat build.log; fail "the packaged quillon-build could not build the example"; }
[ -s "$scratch/pb/purelibraries/userlibraries/mathtools" ] || { cat build.log; fail "no library installed"; }
[ -f "$scratch/home/.config/quillon/Prefs/Lng_English.ini" ] || fail "the shipped language files were not found"
echo "package test: $deb passed"
