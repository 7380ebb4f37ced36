# Debian packages the build needs; sourced by the scripts.
build_packages=(
    cmake ninja-build g++ pkg-config ccache
    juce-modules-source libgtest-dev
    fonts-dejavu-core
)
test_packages=(xvfb xauth)
run_packages=(zenity)
screenshot_packages=(xvfb xauth x11-utils imagemagick)
