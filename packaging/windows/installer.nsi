; The installer of the Windows programs, made by the build (target windows_package) with
;   makensis -DPV_VERSION=<x.y.z> -DPV_STAGE=<staged folder> -DPV_FILE_LIST=<files.nsh>
;            -DPV_OUTFILE=<setup.exe> installer.nsi
; It installs the staged files into Program Files, a Start-menu shortcut of the window program
; when it is among them, and an uninstaller registered with Windows' list of programs, which
; removes what the installer wrote, and what the programs leave in the folder they run in,
; and leaves anything else in the folder.
; The window repairs the tables of the folder it starts in: its shortcut starts it in the
; application's working folder (the one that holds posting.str), C:\pranvel unless the user
; names another on the installer's second page or with /DATA=.
; Silent use: setup.exe /S [/DATA=C:\data folder] [/D=C:\folder] and uninstall.exe /S.

Unicode true
; 64-bit programs, a 64-bit installer: Program Files and the registry without redirection.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "FileFunc.nsh"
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
!ifdef PV_WINDOW
; The folder the window's shortcut starts it in.
Var DataDir
!define MUI_PAGE_HEADER_TEXT "Folder kerja Pranvel"
!define MUI_PAGE_HEADER_SUBTEXT "Folder tempat pvindexw memperbaiki tabel"
!define MUI_DIRECTORYPAGE_TEXT_TOP "Shortcut pvindexw di menu Start membuka jendela perbaikan di folder kerja aplikasi Pranvel, yaitu folder yang berisi posting.str dan tabel-tabelnya (biasanya C:\pranvel)."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "Folder kerja"
!define MUI_DIRECTORYPAGE_VARIABLE $DataDir
!insertmacro MUI_PAGE_DIRECTORY
!endif
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Indonesian"

!ifdef PV_WINDOW
Function .onInit
  ; The working folder: /DATA= on the command line, else the one of the last installation,
  ; else the application's own.
  ReadRegStr $DataDir HKLM "${PV_UNINSTALL_KEY}" "DataFolder"
  StrCmp $DataDir "" 0 +2
    StrCpy $DataDir "C:\pranvel"
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/DATA=" $R1
  IfErrors +2
    StrCpy $DataDir $R1
FunctionEnd
!endif

Section
  SetShellVarContext all
  !insertmacro PV_INSTALL_FILES
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
!ifdef PV_WINDOW
  CreateDirectory "${PV_MENU}"
  ; A shortcut takes the output folder as its working folder. A working folder that is not
  ; there yet (the application comes later) is not left behind made and empty.
  StrCpy $R2 "made"
  IfFileExists "$DataDir\*.*" 0 +2
    StrCpy $R2 "there"
  SetOutPath "$DataDir"
  CreateShortcut "${PV_MENU}\pvindexw.lnk" "$INSTDIR\pvindexw.exe" "" "" "" SW_SHOWNORMAL "" \
      "Perbaikan tabel Pranvel"
  SetOutPath "$INSTDIR"
  StrCmp $R2 "made" 0 +2
    RMDir "$DataDir"
  WriteRegStr HKLM "${PV_UNINSTALL_KEY}" "DataFolder" "$DataDir"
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
  ; What the programs leave in the folder they run in, when they were run here.
  Delete "$INSTDIR\.LOCK"
  Delete "$INSTDIR\.LOCK_SHM"
  Delete "$INSTDIR\pvindex.out"
  Delete "$INSTDIR\pvcheck.out"
  ; Not /r: a file of the user's in the folder keeps it, and the file stays.
  RMDir "$INSTDIR"
!ifdef PV_WINDOW
  Delete "${PV_MENU}\pvindexw.lnk"
  RMDir "${PV_MENU}"
!endif

  DeleteRegKey HKLM "${PV_UNINSTALL_KEY}"
SectionEnd
