#!/bin/sh
# SPDX-License-Identifier: MIT
# What `cmake --install` installs for the desktop: validated, and the file managers' actions run.
# usage: installed_files_test.sh BUILD_DIR VURC
set -eu
build=$1
vurc=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/vur-install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$work/root" cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "cmake --install"; }
share="$work/root/usr/share"

# Every installed desktop entry is valid.
for f in "$share"/applications/*.desktop; do
    desktop-file-validate "$f" || fail "desktop-file-validate $f"
done
grep -q '^Exec="/usr/bin/vur" %f$' "$share/applications/vur.desktop" ||
    fail "the desktop entry does not name the installed program"

# The MIME package: accepted, and defining only what the shared database lacks.
package="$share/mime/packages/vur-archives.xml"
grep -q 'application/x-vur' "$package" || fail "no application/x-vur"
! grep -q 'mime-type type="\(application/x-pak\|application/zip\|application/x-java-archive\)"' "$package" ||
    fail "the package redefines a shared type"
update-mime-database "$share/mime" || fail "update-mime-database"
[ -f "$share/mime/mime.cache" ] && [ -f "$share/mime/application/x-vur.xml" ] ||
    fail "no MIME cache for application/x-vur"

# The actions are where the file managers look, and they name the installed script.
for f in kio/servicemenus/vur-servicemenu.desktop kservices5/ServiceMenus/vur-servicemenu.desktop \
         nemo/actions/vur-extract-here.nemo_action nemo/actions/vur-extract-folder.nemo_action \
         nemo/actions/vur-compress.nemo_action vur/thunar/uca.xml; do
    grep -q '/usr/libexec/vur/vur-file-action' "$share/$f" || fail "$f"
done
action="$work/root/usr/libexec/vur/vur-file-action"
[ -x "$action" ] || fail "the action script is not installed"

# The script itself, with the build's vurc in place of the installed one.
mkdir -p "$work/files/photos/sub"
echo one >"$work/files/photos/a.txt"
echo two >"$work/files/photos/sub/b.txt"
VURC="$vurc" "$action" compress "$work/files/photos/" </dev/null || fail "compress"
[ -s "$work/files/photos.vur" ] || fail "Compress to .vur made nothing"
mv "$work/files/photos" "$work/files/original"
VURC="$vurc" "$action" extract-here "$work/files/photos.vur" </dev/null || fail "extract-here"
cmp "$work/files/original/sub/b.txt" "$work/files/photos/sub/b.txt" || fail "Extract Here"
VURC="$vurc" "$action" extract-folder "$work/files/photos.vur" </dev/null || fail "extract-folder"
cmp "$work/files/original/a.txt" "$work/files/photos/photos/a.txt" || fail "Extract to a folder"
echo "installed desktop files: ok"
