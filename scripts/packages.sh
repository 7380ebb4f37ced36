# Debian packages the build needs; sourced by the scripts.
build_packages=(
    cmake ninja-build g++ pkg-config ccache
    juce-modules-source libgtest-dev libexpat1-dev libpcre2-dev libfontconfig1-dev libacl1-dev
    fonts-dejavu-core
)
test_packages=(xvfb xauth python3 openssl libxtst-dev)
run_packages=(zenity x11-utils)
screenshot_packages=(xvfb xauth x11-utils imagemagick)
fuzz_packages=(clang libclang-rt-14-dev)
