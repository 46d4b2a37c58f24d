#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent: packages that are
# already installed are skipped, and the package lists are refreshed only when something is missing.
set -euo pipefail

packages=(
  # tool chain
  build-essential cmake ninja-build ccache pkg-config git python3
  # the style check of changed files (scripts/format.sh)
  clang-format
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # libraries
  libfmt-dev nlohmann-json3-dev libsodium-dev libpng-dev zlib1g-dev
  # inflating the compiled CLDR blocks
  libdeflate-dev
  # image decoders of the toolkit's bitmaps
  libjpeg62-turbo-dev libgif-dev libwebp-dev
  # tar streams of remote transfers
  libarchive-dev
  # data the generators read
  unicode-data
  # real ssh peers for the remote tests
  openssh-server openssh-client
  # shells that read pasted host paths in the terminal tests
  zsh fish
  # the Windows build and its tests under Wine
  g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 xvfb xauth fonts-liberation fonts-dejavu-core
  dpkg-dev autoconf automake libtool
  # regular expressions of find and search in files
  libre2-dev
  # the syntax highlighter: backtracking lexer patterns with match limits, their XML definitions,
  # and the XML lexers of chroma (data, MIT) that tools/lexgen compiles into the program
  libpcre2-dev libpugixml-dev golang-github-alecthomas-chroma-v2-dev
  # the highlighting benchmark's peers
  python3-pygments highlight
  # inotifywait: the host's change notifier in the file tree tests
  inotify-tools
  # peers of the search and fuzzy benchmarks
  ripgrep fzf
  # pngtopam: the image tabs benchmark's peer
  netpbm
  # the cmark and rsvg-convert programs: the previews benchmark's peers
  cmark librsvg2-bin
  # the Linux text engine: shaping, fonts, fallback, bidi and line breaks
  libfreetype-dev libharfbuzz-dev libfontconfig-dev libicu-dev
  # real fonts for the text engine and its tests
  fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji
  # tools/make_colr_font.py: the colour-layer test font
  python3-fonttools
  # the text benchmark's peer
  libpango1.0-dev
  # the raster benchmark's peer
  libpixman-1-dev
  # the toolkit frame benchmark's peer
  libcairo2-dev
  # the pointer input benchmark's peer
  libimgui-dev
  # the spring benchmark's peer (an ODE driver)
  libgsl-dev
  # the SVG benchmark's peer
  librsvg2-dev
  # the VT library benchmark's and tests' peer, and real programs its tests run on a pty
  libvterm-dev
  vim less htop
  # the Linux back end: windows, input and the text clipboard; its window tests under Xvfb act
  # as the user with xdotool and read the clipboard with xclip
  libsdl2-dev libx11-dev xdotool xclip
  # the whole-program window tests ask a window to close as a window manager does
  python3-xlib
  # the core X fonts SDL's X11 message box draws with (Xvfb has none of its own)
  xfonts-base
  # the Linux back end's idle time (X screen-saver extension) and its system bus client (the
  # login manager's sleep and lock signals, NetworkManager's metered flag); the tests run a
  # private bus and change links in a network namespace
  libxss-dev libdbus-1-dev dbus-daemon iproute2
  # the Markdown preview: CommonMark with the GFM extensions (tables, strikethrough, task lists,
  # extended autolinks)
  libcmark-gfm-dev libcmark-gfm-extensions-dev
  # the self test's window manager under Xvfb (caption buttons, window states, closes)
  openbox
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo=""
  if [ "$(id -u)" != 0 ]; then sudo=sudo; fi
  echo "install-deps: installing ${missing[*]}"
  $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# CLDR 48.2.0 JSON for the locale-data fidelity test (navo_l10n_test), fetched once with npm into
# a cache outside the checkout; tools/cldr/gen_cldr.py --cache reads the same folder.
cldr="${PELKO_CLDR_CACHE:-$HOME/.cache/pelko-cldr/48.2.0}"
if [ ! -f "$cldr/cldr-core/package.json" ] || [ ! -f "$cldr/cldr-numbers-full/package.json" ] ||
   [ ! -f "$cldr/cldr-dates-full/package.json" ]; then
  if ! command -v npm >/dev/null 2>&1; then
    sudo=""
    if [ "$(id -u)" != 0 ]; then sudo=sudo; fi
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends npm >/dev/null
  fi
  echo "install-deps: fetching CLDR 48.2.0 into $cldr"
  mkdir -p "$cldr"
  (cd "$cldr" && npm pack --silent cldr-core@48.2.0 cldr-numbers-full@48.2.0 cldr-dates-full@48.2.0 >/dev/null)
  for p in cldr-core cldr-numbers-full cldr-dates-full; do
    rm -rf "${cldr:?}/$p" && mkdir -p "$cldr/$p"
    tar -xzf "$cldr/$p-48.2.0.tgz" -C "$cldr/$p" --strip-components=1
  done
fi
