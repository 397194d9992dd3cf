; The Windows installer of the host program and the module:
;   makensis -INPUTCHARSET UTF8 -DVERSION=2.0.0 -DSTAGE=<folder> -DICON=<ico> -DOUTFILE=<exe> orvais.nsi
; (packaging/windows/CMakeLists.txt, target windows-installer, gathers STAGE).
;
; Run by an administrator it installs for every user: Program Files, the
; class registered in HKLM\Software\Classes, the Start-menu entry for all.
; Run by a user (or with /CurrentUser) it installs for that user only:
; %LOCALAPPDATA%, the module registered by its own DllRegisterServer
; (regsvr32) in HKCU\Software\Classes. /S installs silently. The uninstaller
; removes all of it but the user's data (the settings key
; HKCU\Software\VRAX\ORVAISSYS and the data folder under %APPDATA%).
; A 64-bit installer for the 64-bit programs (and Windows without 32-bit support).
Target amd64-unicode
SetCompressor /SOLID lzma

!ifndef VERSION
  !error "VERSION is not defined"
!endif

!define PRODUCT "物业管理信息系统"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ORVAIS"
!define CLSID "{AEDFE0DB-3155-4A0F-AFEC-8BB50FD7F879}"
!define LIBID "{BD0BF780-75AC-428B-AD2B-FC62D0A7A263}"
!define IID "{307D15BA-65C7-40EE-9CC6-AECFFE89C1F6}"
!define PROGID "ORVACorpInfo.ORVACorpInfo"

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_INSTDIR "ORVAIS"
!include MultiUser.nsh
!include LogicLib.nsh

Name "${PRODUCT}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
ShowInstDetails show
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=2052 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "CompanyName" "VRAX"
VIAddVersionKey /LANG=2052 "LegalCopyright" "VRAX"
VIAddVersionKey /LANG=2052 "FileDescription" "${PRODUCT} 安装程序"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\SimpChinese.nlf"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  !insertmacro MULTIUSER_INIT
FunctionEnd

; The uninstaller undoes the installation it belongs to: per user when
; the current user's uninstall entry names its folder, else per machine.
Function un.onInit
  StrCpy $1 $INSTDIR
  !insertmacro MULTIUSER_UNINIT
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $1
    Call un.MultiUser.InstallMode.CurrentUser
  ${Else}
    Call un.MultiUser.InstallMode.AllUsers
  ${EndIf}
  StrCpy $INSTDIR $1
FunctionEnd

; The class entries for every user (the module's own DllRegisterServer
; writes the same ones for the current user).
!macro WriteMachineClasses
  WriteRegStr HKLM "Software\Classes\CLSID\${CLSID}" "" "ORVACorpInfo Object"
  WriteRegStr HKLM "Software\Classes\CLSID\${CLSID}\InprocServer32" "" "$INSTDIR\ORVACorpInfo.dll"
  WriteRegStr HKLM "Software\Classes\CLSID\${CLSID}\InprocServer32" "ThreadingModel" "Apartment"
  WriteRegStr HKLM "Software\Classes\CLSID\${CLSID}\ProgID" "" "${PROGID}"
  WriteRegStr HKLM "Software\Classes\CLSID\${CLSID}\TypeLib" "" "${LIBID}"
  WriteRegStr HKLM "Software\Classes\${PROGID}" "" "ORVACorpInfo Object"
  WriteRegStr HKLM "Software\Classes\${PROGID}\CLSID" "" "${CLSID}"
  WriteRegStr HKLM "Software\Classes\TypeLib\${LIBID}\1.0" "" "Project1 Library"
  WriteRegStr HKLM "Software\Classes\TypeLib\${LIBID}\1.0\0\win64" "" "$INSTDIR\ORVACorpInfo.dll"
  WriteRegStr HKLM "Software\Classes\TypeLib\${LIBID}\1.0\FLAGS" "" "0"
  WriteRegStr HKLM "Software\Classes\TypeLib\${LIBID}\1.0\HELPDIR" "" "$INSTDIR"
  WriteRegStr HKLM "Software\Classes\Interface\${IID}" "" "IORVACorpInfo"
  WriteRegStr HKLM "Software\Classes\Interface\${IID}\TypeLib" "" "${LIBID}"
  WriteRegStr HKLM "Software\Classes\Interface\${IID}\TypeLib" "Version" "1.0"
!macroend

!macro DeleteMachineClasses
  DeleteRegKey HKLM "Software\Classes\CLSID\${CLSID}"
  DeleteRegKey HKLM "Software\Classes\${PROGID}"
  DeleteRegKey HKLM "Software\Classes\TypeLib\${LIBID}"
  DeleteRegKey HKLM "Software\Classes\Interface\${IID}"
!macroend

Section "install"
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ${If} $MultiUser.InstallMode == "AllUsers"
    !insertmacro WriteMachineClasses
  ${Else}
    ExecWait '"$SYSDIR\regsvr32.exe" /s "$INSTDIR\ORVACorpInfo.dll"' $0
    ${If} $0 != 0
      DetailPrint "regsvr32 ORVACorpInfo.dll: $0"
      MessageBox MB_OK|MB_ICONSTOP "组件 ORVACorpInfo.dll 注册失败（regsvr32 返回 $0）。" /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${EndIf}

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\orvais-host.exe" "" "$INSTDIR\orvais-host.exe" 0

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "VRAX"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\orvais-host.exe"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "uninstall"
  ${If} $MultiUser.InstallMode == "AllUsers"
    !insertmacro DeleteMachineClasses
  ${Else}
    ExecWait '"$SYSDIR\regsvr32.exe" /u /s "$INSTDIR\ORVACorpInfo.dll"' $0
  ${EndIf}
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  ; Only the installed files: the user's settings and data are elsewhere.
  RMDir /r "$INSTDIR"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
