// The containment check of a host path below a root, as a shell function shared by the scripts
// that read or write below a workspace root on the host. Package-internal.
#pragma once

#include <string_view>

namespace oskel::remote {

// `under PATH ROOT` sets "v" to PATH's refusal, or to nothing when it passes the check that
// ResolveUnder makes: no link on the way from the path up to the root, and a regular file that is
// no link. "-" is a refusal without a message (a path not below the root).
inline constexpr std::string_view kUnderShell =
    "under() {\n"
    "  v= c=$1\n"
    "  while test \"$c\" != \"$2\"; do\n"
    "    if test -L \"$c\"; then v='remote symlink refused'; return; fi\n"
    "    case $c in */*) ;; *) v=-; return;; esac\n"
    "    d=${c%/*}; test -n \"$d\" || d=/\n"
    "    if test \"$d\" = \"$c\"; then v=-; return; fi\n"
    "    c=$d\n"
    "  done\n"
    "  if ! test -f \"$1\" || test -L \"$1\"; then v='remote file is missing or not regular'; fi\n"
    "}\n";

}  // namespace oskel::remote
