#!/usr/bin/env bash
# cmake/AutomocWhereNeeded.cmake on a small Qt project: a target without
# meta-objects gets no moc step, targets whose header, source or generated
# source need moc keep it, and a target whose header later gains a Q_OBJECT
# gets moc at the next build (it must link and report its class by name).
set -euo pipefail
module="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
src="$work/src"
build="$work/build"
mkdir -p "$src"

cat >"$src/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(automoc_probe LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_AUTOMOC ON)
find_package(Qt6 REQUIRED COMPONENTS Core)
add_executable(plain plain.cpp)
add_executable(declared declared.cpp)
add_executable(inline_moc inline_moc.cpp)
add_custom_command(OUTPUT generated.cpp
  COMMAND \${CMAKE_COMMAND} -E copy \${CMAKE_CURRENT_SOURCE_DIR}/generated.in generated.cpp
  DEPENDS generated.in)
add_executable(generated \${CMAKE_CURRENT_BINARY_DIR}/generated.cpp)
foreach(t plain declared inline_moc generated)
  target_link_libraries(\${t} PRIVATE Qt6::Core)
endforeach()
include("$module")
mivo_automoc_where_needed()
EOF
cat >"$src/plain.h" <<'EOF'
#pragma once
struct Plain { int value = 1; };
EOF
cat >"$src/plain.cpp" <<'EOF'
#include "plain.h"
int main() { return Plain{}.value - 1; }
EOF
cat >"$src/declared.h" <<'EOF'
#pragma once
#include <QObject>
class Declared : public QObject {
    Q_OBJECT
};
EOF
cat >"$src/declared.cpp" <<'EOF'
#include "declared.h"
int main() { Declared d; return d.metaObject() == &Declared::staticMetaObject ? 0 : 1; }
EOF
cat >"$src/inline_moc.cpp" <<'EOF'
#include <QObject>
class Inline : public QObject {
    Q_OBJECT
};
int main() { Inline i; return i.metaObject() == &Inline::staticMetaObject ? 0 : 1; }
#include "inline_moc.moc"
EOF
cat >"$src/generated.in" <<'EOF'
int main() { return 0; }
EOF

cmake -S "$src" -B "$build" -G Ninja >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }

fail=0
# target, whether it must have an automatic moc step
while read -r target want; do
  steps=$(ninja -C "$build" -t commands "$target" | grep -c cmake_autogen || true)
  if [ "$want" = yes ] && [ "$steps" -eq 0 ]; then
    echo "FAIL: $target needs moc but has no moc step"; fail=1
  elif [ "$want" = no ] && [ "$steps" -ne 0 ]; then
    echo "FAIL: $target has nothing for moc but has a moc step"; fail=1
  fi
done <<'TABLE'
plain no
declared yes
inline_moc yes
generated yes
TABLE
ninja -C "$build" -j2 >"$work/build.log" 2>&1 || { tail -30 "$work/build.log"; echo "FAIL: first build"; exit 1; }

# The plain target's header gains a meta-object: the next build must moc it.
cat >"$src/plain.h" <<'EOF'
#pragma once
#include <QObject>
class Plain : public QObject {
    Q_OBJECT
};
EOF
cat >"$src/plain.cpp" <<'EOF'
#include "plain.h"
#include <cstdio>
int main() { Plain p; std::puts(p.metaObject()->className()); }
EOF
if ! ninja -C "$build" -j2 plain >"$work/rebuild.log" 2>&1; then
  tail -30 "$work/rebuild.log"
  echo "FAIL: a target whose header gained Q_OBJECT did not build"
  exit 1
fi
name=$("$build/plain")
if [ "$name" != Plain ]; then
  echo "FAIL: the rebuilt target reports class '$name', not Plain"; fail=1
fi
[ "$fail" -eq 0 ] && echo "PASS"
exit "$fail"
