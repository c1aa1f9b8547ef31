; The installer of the Windows programs, made by the build (target windows_package) with
;   makensis -DPV_VERSION=<x.y.z> -DPV_STAGE=<staged folder> -DPV_FILE_LIST=<files.nsh>
;            -DPV_OUTFILE=<setup.exe> installer.nsi
; It installs the staged files into Program Files, a Start-menu shortcut of the window program
; when it is among them, and an uninstaller registered with Windows' list of programs, which
; removes what the installer wrote and leaves anything else in the folder.
; Silent use: setup.exe /S [/D=C:\folder] and uninstall.exe /S.

Unicode true
; 64-bit programs, a 64-bit installer: Program Files and the registry without redirection.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "${PV_FILE_LIST}"

!define PV_NAME "Pranvel Tools"
!define PV_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\PranvelTools"
!define PV_MENU "$SMPROGRAMS\${PV_NAME}"

Name "${PV_NAME} ${PV_VERSION}"
OutFile "${PV_OUTFILE}"
InstallDir "$PROGRAMFILES64\${PV_NAME}"
; An update goes where the last installation went.
InstallDirRegKey HKLM "${PV_UNINSTALL_KEY}" "InstallLocation"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Indonesian"

Section
  SetShellVarContext all
  !insertmacro PV_INSTALL_FILES
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
!ifdef PV_WINDOW
  CreateDirectory "${PV_MENU}"
  CreateShortcut "${PV_MENU}\pvindexw.lnk" "$INSTDIR\pvindexw.exe" "" "" "" SW_SHOWNORMAL "" \
      "Perbaikan tabel Pranvel"
!endif

  WriteRegStr HKLM "${PV_UNINSTALL_KEY}" "DisplayName" "${PV_NAME}"
  WriteRegStr HKLM "${PV_UNINSTALL_KEY}" "DisplayVersion" "${PV_VERSION}"
  WriteRegStr HKLM "${PV_UNINSTALL_KEY}" "Publisher" "Pranvel"
  WriteRegStr HKLM "${PV_UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${PV_UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${PV_UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${PV_UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${PV_UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  !insertmacro PV_REMOVE_FILES
  Delete "$INSTDIR\uninstall.exe"
  ; Not /r: a file of the user's in the folder keeps it, and the file stays.
  RMDir "$INSTDIR"
!ifdef PV_WINDOW
  Delete "${PV_MENU}\pvindexw.lnk"
  RMDir "${PV_MENU}"
!endif

  DeleteRegKey HKLM "${PV_UNINSTALL_KEY}"
SectionEnd
