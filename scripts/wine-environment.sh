# Sourced with the Qt for Windows prefix and a Wine prefix: the environment
# in which Wine runs the programs built for Windows. Qt's DLLs need the
# MinGW-w64 runtime DLLs beside them; our own programs are linked statically.
#   . scripts/wine-environment.sh QT_PREFIX WINE_PREFIX
quorvel_qt=$1
export WINEPREFIX=$2 WINEDEBUG=-all
gcc_dlls=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
pthread_dlls=$(dirname "$(realpath "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")")
export WINEPATH="Z:$quorvel_qt/bin;Z:$gcc_dlls;Z:$pthread_dlls"
export QT_PLUGIN_PATH=$quorvel_qt/plugins
mkdir -p "$WINEPREFIX"
wine cmd /c exit >/dev/null 2>&1 || true  # make the prefix before programs run side by side
