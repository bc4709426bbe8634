#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Lumivane needs.
# Idempotent: when everything is present it only runs dpkg-query and exits.
set -euo pipefail

packages=(
    # build
    build-essential cmake ninja-build pkg-config git ccache
    # the linker: lld links the test executables about three times faster than GNU ld
    lld
    qt6-base-dev qt6-base-dev-tools libqt6network6 qcoro-qt6-dev
    nlohmann-json3-dev libboost-dev
    # the message catalogue: LinguistTools for CMake and lrelease
    qt6-tools-dev qt6-l10n-tools
    # the window: Qt Quick, its QML runtime modules and Qt's own control translations
    qt6-declarative-dev qml6-module-qtquick qml6-module-qtquick-window
    qml6-module-qtquick-controls qml6-module-qtquick-layouts qml6-module-qtquick-templates
    qml6-module-qtquick-dialogs qml6-module-qt-labs-folderlistmodel qml6-module-qt-labs-platform
    qml6-module-qtqml-workerscript qml6-module-qttest qt6-translations-l10n
    # the window's screenshot mode and its tests: a virtual X display, a window manager, a
    # tray, and real pointer and key events
    xvfb xauth openbox trayer xdotool
    # glyphs of every interface language (Chinese, Hindi; Arabic comes with DejaVu)
    fonts-wqy-microhei fonts-lohit-deva fonts-dejavu-core fontconfig
    # tools used by the program at run time
    ffmpeg
    # installing and packaging: the icon's bitmap, CPack's dependency scan (dpkg-shlibdeps,
    # file), and the checks of the desktop entry (with the desktop's MIME database), the
    # metadata, the package and the completion (also with bash-completion's functions)
    librsvg2-bin dpkg-dev file desktop-file-utils appstream lintian shared-mime-info
    bash-completion
    # tests: real peers and network namespaces
    iproute2 procps curl python3 python3-zeroconf dbus-daemon playerctl
    protobuf-compiler openssl
    # GLib's own view of the thumbnail cache (gio info), against which its paths are checked
    libglib2.0-bin
    gmediarender gstreamer1.0-plugins-base gstreamer1.0-plugins-good
    gstreamer1.0-plugins-bad gstreamer1.0-libav
    # a second reader of the served HLS that seeks: GStreamer driven from Python
    python3-gi gir1.2-gstreamer-1.0 gir1.2-gst-plugins-base-1.0
    # the house style, checked on every tracked C++ file
    clang-format
    # fuzzing and benchmarks
    clang libclang-rt-14-dev libbenchmark-dev nginx-light wrk
    # the window's start-up benchmark: its peer is Debian's qml runtime; bc for the ratios
    qml-qt6 bc
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
    exit 0
fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then
    sudo=(sudo)
fi
echo "install-deps: installing ${missing[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
