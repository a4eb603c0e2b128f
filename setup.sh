#!/usr/bin/env bash
# Installs what the program needs (Debian 12), builds it, then starts it or runs the tests.
#   ./setup.sh run    build and start Quillmoor Downloader
#   ./setup.sh test   build and run every test, headless, then the tests without the browser
#                     engine again under AddressSanitizer and UBSan (build-asan)
set -euo pipefail
cd "$(dirname "$0")"

mode=${1:-run}
packages=(cmake g++ make pkg-config mold
          qt6-base-dev qt6-webengine-dev libqt6webenginecore6-bin
          zlib1g-dev libpng-dev libjpeg62-turbo-dev libdeflate-dev
          libwebp-dev libavif-dev libgif-dev
          libtiff-dev nettle-dev liblcms2-dev libtesseract-dev tesseract-ocr-eng
          qpdf poppler-utils mupdf-tools jbig2dec qt6-pdf-dev fonts-dejavu-core python3-pikepdf
          desktop-file-utils appstream dpkg-dev file dbus-daemon
          qt6-image-formats-plugins)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Optimised without debug information: the program and its tests build a good deal faster.
# The benchmark programs come with the program, not with the tests, which do not run them; the
# tests without the browser engine run in the sanitizer build only (below), so this build
# leaves them out when it is made for the tests.
benchmarks=ON
engine_free_tests=ON
if [ "$mode" = test ]; then benchmarks=OFF; engine_free_tests=OFF; fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQM_BENCHMARKS=$benchmarks \
      -DQM_ENGINE_FREE_TESTS=$engine_free_tests >/dev/null
cmake --build build -j"$(nproc)"

# Runs the tests of build folder $1 (headless); false when any failed.
run_tests() {
    rm -f "$1"/Testing/Temporary/LastTestsFailed*.log
    (cd "$1" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)")
}

# Names the tests of build folder $1 that failed in its last run, each with the test functions
# that failed in it, so that a red run says why in its last lines.
list_failed() {
    local failed
    for failed in "$1"/Testing/Temporary/LastTestsFailed*.log; do
        [ -f "$failed" ] || continue
        while IFS=: read -r _ name; do
            echo "  $name"
            awk -v name="$name" '
                $0 ~ "^[0-9]+/[0-9]+ Testing: " { current = $3 }
                current == name && /^FAIL!  : / { print "      " substr($0, 10, 300) }
            ' "$1"/Testing/Temporary/LastTest.log | sort -u
        done <"$failed"
    done
}

case "$mode" in
run)
    exec build/bin/quillmoor-downloader
    ;;
test)
    # Then the PDF engine library and the tests without the browser engine once more, with
    # AddressSanitizer and UBSan; a finding fails its test.
    # Optimised lightly, with line tables only: a finding still names its file and line, and
    # the build takes a third less time.
    cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_SANITIZE=ON -DQM_BENCHMARKS=OFF -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" >/dev/null
    cmake --build build-asan -j"$(nproc)"
    status=0
    run_tests build || status=1
    run_tests build-asan || status=1
    if [ $status -ne 0 ]; then
        echo
        echo "Tests that failed:"
        list_failed build
        list_failed build-asan
    fi
    exit $status
    ;;
*)
    echo "usage: $0 [run|test]" >&2
    exit 2
    ;;
esac
