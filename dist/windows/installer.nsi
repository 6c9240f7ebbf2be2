; The player's Windows installer (NSIS 3, 64-bit Unicode stub). Built by dist/windows/CMakeLists.txt with
;   makensis -DPLAYER_EXE=... -DLICENSE_FILE=... -DICON_FILE=... -DVERSION=1.1.0.0 -DOUTFILE=... installer.nsi
; Installs the one .exe, its licence, a Start menu shortcut, an entry in the system's list of programs and
; the player's place under "Open with" for .mp3 files and .m3u and .m3u8 playlists (the application's key
; with its supported types, and a ProgID for MP3 and one for playlists named in each type's OpenWithProgids),
; never the default program of a type, which stays with whatever holds it; the uninstaller takes exactly
; these away again. The player itself writes nothing anywhere.
Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "x64.nsh"

!define PRODUCT "木青播放器"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\MuqingPlayer"
!define APPLICATION_KEY "Software\Classes\Applications\muqing-player.exe"
!define PROGID "MuqingPlayer.mp3"
!define PROGID_KEY "Software\Classes\${PROGID}"
!define MP3_OPEN_WITH_KEY "Software\Classes\.mp3\OpenWithProgids"
!define PLAYLIST_PROGID "MuqingPlayer.m3u"
!define PLAYLIST_PROGID_KEY "Software\Classes\${PLAYLIST_PROGID}"
!define M3U_OPEN_WITH_KEY "Software\Classes\.m3u\OpenWithProgids"
!define M3U8_OPEN_WITH_KEY "Software\Classes\.m3u8\OpenWithProgids"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
RequestExecutionLevel admin

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=2052 "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "${PRODUCT} developers"

!define MUI_ICON "${ICON_FILE}"
!define MUI_UNICON "${ICON_FILE}"
!insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Function .onInit
    SetRegView 64
FunctionEnd

Function un.onInit
    SetRegView 64
FunctionEnd

Section "${PRODUCT}"
    SetOutPath "$INSTDIR"
    File "/oname=muqing-player.exe" "${PLAYER_EXE}"
    File "/oname=LICENSE.txt" "${LICENSE_FILE}"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    SetShellVarContext all
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\muqing-player.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PRODUCT} developers"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\muqing-player.exe,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

    ; "Open with": each file the shell opens with the player is one argument.
    WriteRegStr HKLM "${APPLICATION_KEY}" "FriendlyAppName" "${PRODUCT}"
    WriteRegStr HKLM "${APPLICATION_KEY}\DefaultIcon" "" "$INSTDIR\muqing-player.exe,0"
    WriteRegStr HKLM "${APPLICATION_KEY}\SupportedTypes" ".mp3" ""
    WriteRegStr HKLM "${APPLICATION_KEY}\SupportedTypes" ".m3u" ""
    WriteRegStr HKLM "${APPLICATION_KEY}\SupportedTypes" ".m3u8" ""
    WriteRegStr HKLM "${APPLICATION_KEY}\shell\open\command" "" '"$INSTDIR\muqing-player.exe" "%1"'
    WriteRegStr HKLM "${PROGID_KEY}" "" "MP3 音频文件"
    WriteRegStr HKLM "${PROGID_KEY}" "FriendlyTypeName" "MP3 音频文件"
    WriteRegStr HKLM "${PROGID_KEY}\DefaultIcon" "" "$INSTDIR\muqing-player.exe,0"
    WriteRegStr HKLM "${PROGID_KEY}\shell\open\command" "" '"$INSTDIR\muqing-player.exe" "%1"'
    WriteRegStr HKLM "${MP3_OPEN_WITH_KEY}" "${PROGID}" ""
    ; A playlist opened with the player adds its entries.
    WriteRegStr HKLM "${PLAYLIST_PROGID_KEY}" "" "M3U 播放列表"
    WriteRegStr HKLM "${PLAYLIST_PROGID_KEY}" "FriendlyTypeName" "M3U 播放列表"
    WriteRegStr HKLM "${PLAYLIST_PROGID_KEY}\DefaultIcon" "" "$INSTDIR\muqing-player.exe,0"
    WriteRegStr HKLM "${PLAYLIST_PROGID_KEY}\shell\open\command" "" '"$INSTDIR\muqing-player.exe" "%1"'
    WriteRegStr HKLM "${M3U_OPEN_WITH_KEY}" "${PLAYLIST_PROGID}" ""
    WriteRegStr HKLM "${M3U8_OPEN_WITH_KEY}" "${PLAYLIST_PROGID}" ""
SectionEnd

Section "Uninstall"
    Delete "$INSTDIR\muqing-player.exe"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"

    SetShellVarContext all
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    DeleteRegKey HKLM "${APPLICATION_KEY}"
    DeleteRegKey HKLM "${PROGID_KEY}"
    DeleteRegValue HKLM "${MP3_OPEN_WITH_KEY}" "${PROGID}"
    DeleteRegKey /ifempty HKLM "${MP3_OPEN_WITH_KEY}"
    DeleteRegKey HKLM "${PLAYLIST_PROGID_KEY}"
    DeleteRegValue HKLM "${M3U_OPEN_WITH_KEY}" "${PLAYLIST_PROGID}"
    DeleteRegKey /ifempty HKLM "${M3U_OPEN_WITH_KEY}"
    DeleteRegValue HKLM "${M3U8_OPEN_WITH_KEY}" "${PLAYLIST_PROGID}"
    DeleteRegKey /ifempty HKLM "${M3U8_OPEN_WITH_KEY}"
SectionEnd
