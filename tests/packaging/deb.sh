#!/usr/bin/env bash
# Checks of the Debian package, one step per CTest test:
#
#   deb.sh build    CPACK_CONFIG DIR   builds the package into DIR and unpacks it into DIR/tree
#   deb.sh fields   DIR                control fields and file list (dpkg-deb -I / -c)
#   deb.sh entry    DIR                the menu entry passes desktop-file-validate; the icons
#   deb.sh apt      DIR                apt-get resolves the package's dependencies (simulated)
#   deb.sh mime     DIR                the packaged entry handles nostr: and sorvalines: links
#                                      once the desktop database is updated, before any start
#   deb.sh lintian  DIR                Debian's package checker finds no error (warnings, such
#                                      as the missing manual page, are printed but pass)
set -euo pipefail

step="$1"
name=sorvalines-desktop
version=0.9.0
entry=app.sorvalines.desktop.desktop

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

deb_file() {
  local dir="$1" arch
  arch="$(dpkg --print-architecture)"
  local f="$dir/${name}_${version}_${arch}.deb"
  [ -f "$f" ] || fail "no package $f (have: $(ls "$dir" 2>/dev/null | tr '\n' ' '))"
  echo "$f"
}

case "$step" in
build)
  config="$2"
  dir="$3"
  rm -rf "$dir"
  mkdir -p "$dir"
  cpack --config "$config" -G DEB -B "$dir"
  deb="$(deb_file "$dir")"
  dpkg-deb -x "$deb" "$dir/tree"
  echo "built $deb"
  ;;

fields)
  dir="$2"
  deb="$(deb_file "$dir")"
  info="$(dpkg-deb -I "$deb")"
  echo "$info"
  field() { dpkg-deb -f "$deb" "$1"; }
  [ "$(field Package)" = "$name" ] || fail "Package: $(field Package)"
  [ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
  [ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
  description="$(field Description)"
  [ "$(head -n1 <<<"$description")" = "Sorvalines desktop app" ] || fail "Description: $description"
  # An extended description below the summary line.
  [ -n "$(tail -n +2 <<<"$description" | tr -d ' .\n')" ] || fail "no extended description: $description"
  [ -n "$(field Maintainer)" ] || fail "no Maintainer"
  [ "$(field Recommends)" = "gnome-keyring, fonts-noto-color-emoji" ] || fail "Recommends: $(field Recommends)"
  depends="$(field Depends)"
  # Computed from the program's libraries, and added for what it runs or loads.
  for want in 'libc6 (' 'libgtk-3-0 (' 'libwebkit2gtk-4.1-0 (' 'libsecret-1-0 (' 'libsecp256k1-1 (' \
    'xdg-utils' 'desktop-file-utils' 'zenity | kdialog' 'webp-pixbuf-loader' \
    'gstreamer1.0-plugins-good' 'gstreamer1.0-plugins-bad' 'gstreamer1.0-libav'; do
    case ", $depends" in
    *", $want"*) ;;
    *) fail "Depends lacks \"$want\": $depends" ;;
    esac
  done
  # No maintainer scripts: dpkg's triggers refresh the menu and icon caches.
  for script in preinst postinst prerm postrm; do
    if dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -qx "./$script"; then fail "has a $script"; fi
  done
  files="$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')"
  echo "$files"
  for want in /usr/bin/sorvalines "/usr/share/applications/$entry" \
    /usr/share/icons/hicolor/32x32/apps/sorvalines.png \
    /usr/share/icons/hicolor/128x128/apps/sorvalines.png \
    /usr/share/icons/hicolor/256x256/apps/sorvalines.png \
    "/usr/share/doc/$name/copyright" "/usr/share/doc/$name/changelog.gz"; do
    grep -qx "$want" <<<"$files" || fail "package lacks $want"
  done
  # Only those files (and their folders).
  extra="$(grep -v '/$' <<<"$files" | grep -vx -e /usr/bin/sorvalines -e "/usr/share/applications/$entry" \
    -e '/usr/share/icons/hicolor/[0-9x]*/apps/sorvalines.png' \
    -e "/usr/share/doc/$name/copyright" -e "/usr/share/doc/$name/changelog.gz" || true)"
  [ -z "$extra" ] || fail "unexpected files: $extra"
  perms="$(dpkg-deb -c "$deb" | awk '$6 == "./usr/bin/sorvalines" {print $1}')"
  [ "$perms" = "-rwxr-xr-x" ] || fail "/usr/bin/sorvalines mode $perms"
  ;;

entry)
  dir="$2"
  tree="$dir/tree"
  file="$tree/usr/share/applications/$entry"
  desktop-file-validate "$file"
  cat "$file"
  for want in 'Type=Application' 'Name=Sorvalines' 'Comment=Sorvalines desktop app' 'Exec=sorvalines %u' \
    'Icon=sorvalines' 'StartupWMClass=Sorvalines' 'MimeType=x-scheme-handler/sorvalines;x-scheme-handler/nostr;'; do
    grep -qxF "$want" "$file" || fail "$entry lacks $want"
  done
  grep -q '^NoDisplay=true' "$file" && fail "the menu entry is hidden"
  for size in 32 128 256; do
    got="$(identify -format '%wx%h %m' "$tree/usr/share/icons/hicolor/${size}x${size}/apps/sorvalines.png")"
    [ "$got" = "${size}x${size} PNG" ] || fail "hicolor ${size}x${size} icon is $got"
  done
  ;;

apt)
  dir="$2"
  deb="$(deb_file "$dir")"
  out="$(apt-get install --simulate --no-install-recommends "$deb" 2>&1)" || fail "apt-get: $out"
  echo "$out"
  grep -q "^Inst $name " <<<"$out" || fail "apt-get would not install $name"
  ;;

mime)
  dir="$2"
  tree="$dir/tree"
  home="$(mktemp -d)"
  trap 'rm -rf "$home"' EXIT
  # A session with no desktop of its own: xdg-mime reads the caches of the
  # data directories, the way the generic desktop does.
  run() {
    env -i PATH="$PATH" HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
      XDG_DATA_DIRS="$tree/usr/share" "$@"
  }
  mkdir -p "$home/.config" "$home/.local/share"
  run update-desktop-database "$tree/usr/share/applications"
  grep -q "x-scheme-handler/nostr=.*$entry" "$tree/usr/share/applications/mimeinfo.cache" ||
    fail "mimeinfo.cache lacks the nostr handler"
  for scheme in nostr sorvalines; do
    got="$(run xdg-mime query default "x-scheme-handler/$scheme")"
    [ "$got" = "$entry" ] || fail "x-scheme-handler/$scheme: \"$got\""
  done
  rm -f "$tree/usr/share/applications/mimeinfo.cache"
  ;;

lintian)
  dir="$2"
  deb="$(deb_file "$dir")"
  command -v lintian >/dev/null || fail "lintian is not installed (scripts/install-deps.sh)"
  # Exit status 2 means lintian itself failed; errors show as "E:" lines.
  set +e
  out="$(lintian --tag-display-limit 0 "$deb" 2>&1)"
  status=$?
  set -e
  echo "$out"
  [ "$status" -ne 2 ] || fail "lintian could not check the package"
  errors="$(grep '^E: ' <<<"$out" || true)"
  [ -z "$errors" ] || fail "lintian errors: $errors"
  # The changelog must open with this package and version.
  zcat "$dir/tree/usr/share/doc/$name/changelog.gz" | head -n1 | grep -q "^$name ($version) " ||
    fail "changelog does not start with $name ($version)"
  ;;

*)
  fail "unknown step $step"
  ;;
esac
echo "ok: $step"
