#!/usr/bin/env bash
# Restores the WebView2 SDK (NuGet package Microsoft.Web.WebView2, version pinned in
# webview2-sdk/webview2-sdk.csproj) into build/webview2-sdk/packages with the .NET SDK's
# own client. The Windows build takes WebView2.h and the x64 WebView2Loader.dll from there.
# Idempotent; without the .NET SDK or NuGet it says so and leaves the window out of the build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$root/build/webview2-sdk"
version="$(sed -n 's/.*Include="Microsoft.Web.WebView2" Version="\([^"]*\)".*/\1/p' \
  "$root/scripts/webview2-sdk/webview2-sdk.csproj")"
header="$work/packages/microsoft.web.webview2/$version/build/native/include/WebView2.h"

if [ -f "$header" ]; then
  exit 0
fi
if ! command -v dotnet >/dev/null 2>&1; then
  echo "restore-webview2: the .NET SDK (dotnet) is missing; the Windows build will leave out" \
       "the WebView2 window (quorvane-agent.exe)" >&2
  exit 0
fi

export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
sdk_major="$(dotnet --version | cut -d. -f1)"
mkdir -p "$work"
# Restored from a copy in the build tree, so that obj/ never lands in the source tree.
cp "$root/scripts/webview2-sdk/webview2-sdk.csproj" "$work/"
echo "restore-webview2: restoring Microsoft.Web.WebView2 $version"
# A machine that can't reach NuGet still builds and tests everything but the window, and
# says so here and again when the Windows build is configured.
if ! dotnet restore "$work/webview2-sdk.csproj" --packages "$work/packages" \
  -p:QuorvaneTargetFramework="net$sdk_major.0" --verbosity quiet || [ ! -f "$header" ]; then
  echo "restore-webview2: WARNING: could not restore Microsoft.Web.WebView2 $version from NuGet;" \
       "the Windows build will leave out the WebView2 window (quorvane-agent.exe)" >&2
fi
