#!/bin/sh
# The compiler launcher: runs a compile through ccache ($1), except the compile of a precompiled
# header itself. A cached header image names the headers of the checkout that made it; another
# checkout of the same headers served that image then includes each header twice ("redefinition").
# Files compiled with the header stay cached: ccache hashes the image they include.
ccache=$1
shift
for arg in "$@"; do
  case $arg in
    *.gch) exec "$@" ;;
  esac
done
exec "$ccache" "$@"
