; The Windows installer prelume-setup-VERSION.exe (makensis, packaging/windows/CMakeLists.txt).
; Defined by the build: VERSION, OUTFILE, QUERY_EXE, ICON, and WINDOW_EXE when the
; window is built. Silent for roll-outs: prelume-setup-VERSION.exe /S [/D=FOLDER]
; installs, "uninstall.exe /S" removes.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include x64.nsh

Name "Prelume ${VERSION}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$PROGRAMFILES64\Prelume"
InstallDirRegKey HKLM "Software\Prelume" "InstallDir"
BrandingText "Prelume ${VERSION}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Prelume"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Prelume"
  ; Shortcuts for every user of the shop PC.
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "/oname=prelume-query.exe" "${QUERY_EXE}"
!ifdef WINDOW_EXE
  File "/oname=prelume.exe" "${WINDOW_EXE}"
  CreateDirectory "$SMPROGRAMS\Prelume"
  CreateShortcut "$SMPROGRAMS\Prelume\Prelume.lnk" "$INSTDIR\prelume.exe"
!endif
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "Software\Prelume" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Prelume"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Prelume"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\Prelume\Prelume.lnk"
  RMDir "$SMPROGRAMS\Prelume"
  Delete "$INSTDIR\prelume.exe"
  Delete "$INSTDIR\prelume-query.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\Prelume"
SectionEnd
