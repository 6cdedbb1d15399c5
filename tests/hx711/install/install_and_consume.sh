#!/bin/sh
# Installs libhx711 alone into a scratch prefix chosen at install time, moves
# the installed tree elsewhere, then builds and runs the consumer against the
# moved tree twice: through find_package(hx711) and through pkg-config. A
# package file that remembers where it was configured or installed fails here.
# Each step says what failed.
#   install_and_consume.sh LIBRARY_SOURCE CONSUMER_SOURCE WORK_DIR CMAKE CXX
set -eu
lib_src=$1
consumer_src=$2
work=$3
cmake=$4
cxx=$5

# Only the flags given here: nothing from the caller's environment (the test
# suite's sanitizer builds, a user's CXXFLAGS or package search paths).
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS CMAKE_PREFIX_PATH PKG_CONFIG_PATH LD_LIBRARY_PATH
export CXX="$cxx"

fail() {
    echo "install_and_consume.sh - $*" >&2
    exit 1
}

rm -rf "$work"
mkdir -p "$work"
installed=$work/installed
prefix=$work/moved/prefix

# Configured with the default prefix; the real one is given only when installing.
"$cmake" -S "$lib_src" -B "$work/library" -DCMAKE_BUILD_TYPE=Release \
    >"$work/library.log" 2>&1 || { cat "$work/library.log"; fail "configuring the library failed"; }
"$cmake" --build "$work/library" -j2 >>"$work/library.log" 2>&1 ||
    { cat "$work/library.log"; fail "building the library failed"; }
"$cmake" --install "$work/library" --prefix "$installed" >>"$work/library.log" 2>&1 ||
    { cat "$work/library.log"; fail "installing the library failed"; }
mkdir -p "${prefix%/*}"
mv "$installed" "$prefix"

pc=$(find "$prefix" -name hx711.pc)
[ -n "$pc" ] || fail "no hx711.pc installed"
export PKG_CONFIG_PATH="${pc%/hx711.pc}"
version=$(pkg-config --modversion hx711)
major=${version%%.*}

# Both paths must resolve inside the moved tree, not to where it was
# configured (/usr/local, perhaps holding another copy) or installed.
inside_prefix() {  # VARIABLE
    dir=$(pkg-config --variable="$1" hx711)
    real=$(cd "$dir" 2>/dev/null && pwd -P) || fail "hx711.pc: $1 '$dir' does not exist"
    case $real in
    "$(cd "$prefix" && pwd -P)"/*) echo "$real" ;;
    *) fail "hx711.pc: $1 '$dir' is outside the installed tree $prefix" ;;
    esac
}
libdir=$(inside_prefix libdir)
inside_prefix includedir >/dev/null
soname=$(readelf -d "$libdir/libhx711.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libhx711.so.$major" ] || fail "SONAME is '$soname', expected libhx711.so.$major"

# The consumer must run against the installed library, not some other copy.
run_consumer() {
    how=$1
    exe=$2
    loaded=$(ldd "$exe" | sed -n "s|.*libhx711.so.$major => \(.*\)/libhx711.so.$major .*|\1|p")
    if [ -z "$loaded" ] || [ "$(cd "$loaded" && pwd -P)" != "$libdir" ]; then
        ldd "$exe"
        fail "$how: not linked to $libdir"
    fi
    "$exe" || fail "$how: the consumer failed"
}

"$cmake" -S "$consumer_src" -B "$work/cmake-consumer" -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" \
    >"$work/cmake-consumer.log" 2>&1 || { cat "$work/cmake-consumer.log"; fail "find_package: configuring failed"; }
"$cmake" --build "$work/cmake-consumer" >>"$work/cmake-consumer.log" 2>&1 ||
    { cat "$work/cmake-consumer.log"; fail "find_package: building failed"; }
run_consumer find_package "$work/cmake-consumer/consumer"

# Same-major compatibility: a program asking for another major version is
# refused, an older or newer one alike.
refuse_major() {
    if "$cmake" -S "$consumer_src" -B "$work/major-$1" -DCMAKE_PREFIX_PATH="$prefix" -DHX711_WANTED_VERSION="$1.0" \
        >"$work/major-$1.log" 2>&1; then
        fail "find_package(hx711 $1.0) accepted version $version"
    fi
}
refuse_major $((major + 1))
[ "$major" -eq 0 ] || refuse_major $((major - 1))

# shellcheck disable=SC2046 # pkg-config's output is a list of words
"$cxx" -std=c++17 -O2 -DHX711_EXPECTED_VERSION="\"$version\"" -o "$work/pkg-config-consumer" \
    "$consumer_src/consumer.cpp" $(pkg-config --cflags --libs hx711) -Wl,-rpath,"$libdir" ||
    fail "pkg-config: building failed"
run_consumer pkg-config "$work/pkg-config-consumer"
