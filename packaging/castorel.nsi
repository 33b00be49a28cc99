; Castorel's installer. Its scope page offers "just me" (per user, without elevation, into
; %LOCALAPPDATA%\Programs\Castorel) or "everyone" (Program Files, HKLM; it starts itself again
; elevated); /ALLUSERS from an elevated prompt chooses "everyone", a silent install without it
; "just me". /DESKTOPSHORTCUT adds a desktop shortcut in silent mode; /ADDTOPATH puts the
; command-line tool's folder (bin\) on the user's PATH.
;
;   makensis -DVERSION=3.0.0.0 -DCOMPANY=Velkora -DSTAGE=<staged program folder> -DSHIPPED_FILES=<list .nsh>
;            -DOUTFILE=<setup.exe> [-DICON=<.ico>] [-DSIGN=<command that signs a file in place>]
;            castorel.nsi
;
; Exit codes besides NSIS's own: 5 administrator rights needed, 32 Castorel is running,
; 183 a newer version is installed, 3 the boot library could not be registered, 1638 Castorel is
; installed for the other scope (scope_page.nsh), 80 Castorel is installed in another folder (for
; the same scope): a second copy would leave the first without its entry and registration, so the
; installer refuses rather than moving it; 206 the folder is too long for the files in it, 123 the
; folder's name holds a ";" while bin\ is to go on PATH.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh
!include "${SHIPPED_FILES}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Castorel"
!define CLASS_KEY "Software\Classes\CLSID\{E5613594-5C29-4F8A-8AFF-AE7F0721D52D}"
!define APPLET "applet-flash-at91sam7s512.bin"
; The command-line tool, alone in its folder: Windows searches PATH for DLLs too, and a name of
; its own, since "castorel" would find Castorel.exe first in the program's folder.
!define CLI "castorel-cli.exe"
; Set in the uninstall entry when this installation put bin\ on the user's PATH.
!define PATH_ADDED_VALUE "AddedToUserPath"

!define EXIT_NEEDS_ADMIN 5
!define EXIT_RUNNING 32
!define EXIT_NEWER_INSTALLED 183
!define EXIT_NOT_REGISTERED 3
; ERROR_FILE_EXISTS: an installation exists, in another folder. (Below 256, so that a POSIX
; shell running the installer under Wine sees it whole.)
!define EXIT_INSTALLED_ELSEWHERE 80
; ERROR_FILENAME_EXCED_RANGE and ERROR_INVALID_NAME: the folder cannot hold the installation.
!define EXIT_FOLDER_TOO_LONG 206
!define EXIT_FOLDER_NAME_UNUSABLE 123
; MAX_PATH less its terminating zero: the longest path of an installed file that Windows' programs
; (regsvr32, the shell's shortcuts, Castorel.exe itself) open without long-path support.
!define MAX_PATH_CHARS 259

; The signing command runs on the written installer and on the uninstaller before it is embedded,
; so that both carry the signature; a failure stops the build.
!ifdef SIGN
  !finalize '${SIGN} "%1"' = 0
  !uninstfinalize '${SIGN} "%1"' = 0
!endif

Name "Castorel"
OutFile "${OUTFILE}"
BrandingText "Castorel ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "Castorel"
VIAddVersionKey "CompanyName" "${COMPANY}"
VIAddVersionKey "FileDescription" "Castorel setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Copyright (C) 2025 Velkora"

; "user" or "machine": the registry root (SHCTX), the shell folders and the boot library's
; registration all follow it.
Var Scope
; 1 when firmware\ holds no file once the files are installed.
Var FirmwareEmpty
; What the welcome page says of the scope.
Var ScopeText
; The folder of this scope's existing installation, from its entry; empty when there is none.
Var InstalledAt

!ifdef ICON
  !if /FileExists "${ICON}"
    !define MUI_ICON "${ICON}"
    !define MUI_UNICON "${ICON}"
  !endif
!endif
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC

!define MUI_WELCOMEPAGE_TEXT "Setup will install Castorel ${VERSION}, the firmware updater for the NUVRA VI640 and VI680.$\r$\n$\r$\n$ScopeText$\r$\n$\r$\nClick Next to continue."
!define MUI_PAGE_CUSTOMFUNCTION_PRE ScopeSkipSeenPage
!insertmacro MUI_PAGE_WELCOME

; MIT: nothing to agree to, so the page informs and moves on with Next.
!define MUI_LICENSEPAGE_TEXT_TOP "Castorel's licence, then the terms of the libraries built into it."
!define MUI_LICENSEPAGE_TEXT_BOTTOM "You may use, copy and pass on Castorel under these terms. Click Next to continue."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!define MUI_PAGE_CUSTOMFUNCTION_PRE ScopeSkipSeenPage
!insertmacro MUI_PAGE_LICENSE "${STAGE}/License.txt"

Page custom ScopePageCreate ScopePageLeave
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryPageLeave
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE ComponentsPageLeave
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES

; With firmware images in place the page offers to start Castorel; with an empty firmware folder
; the program could only say that it finds no image, so the page says where the maker's files go
; and offers to open that folder instead.
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start Castorel"
!define MUI_FINISHPAGE_RUN_FUNCTION FinishPageAction
!define MUI_PAGE_CUSTOMFUNCTION_SHOW FinishPageShow
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "Castorel will be removed from the folder below. Firmware images and update files that you put into its firmware and updates folders stay there."
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Moves and sizes a control of the current page, in the page's dialog units.
!macro PLACE_IN_DIALOG_UNITS control left top width height
  System::Call "*(i ${left}, i ${top}, i ${width}, i ${height}) p.r1"
  System::Call "user32::MapDialogRect(p $mui.FinishPage, p r1)"
  System::Call "*$1(i .r2, i .r3, i .r4, i .r5)"
  System::Free $1
  System::Call "user32::SetWindowPos(p ${control}, p 0, i r2, i r3, i r4, i r5, i 0x14)"
!macroend

; Stops unless the user has administrator rights.
!macro REQUIRE_ADMIN what
  UserInfo::GetAccountType
  Pop $R1
  ${If} $R1 != "Admin"
    MessageBox MB_ICONSTOP "${what} for all users needs administrator rights. Run it as administrator, or without /ALLUSERS for yourself only." /SD IDOK
    SetErrorLevel ${EXIT_NEEDS_ADMIN}
    Quit
  ${EndIf}
!macroend

; A program or library in use cannot be replaced or removed, and going on would leave a mix of
; old and new files: nothing is written until all three can be opened for writing.
!macro CHECK_NOT_RUNNING un
Function ${un}CheckNotRunning
  ${Do}
    StrCpy $R0 ""
    ${ForEach} $R1 0 3 + 1
      ${Select} $R1
        ${Case} 0
          StrCpy $R2 "$INSTDIR\Castorel.exe"
        ${Case} 1
          StrCpy $R2 "$INSTDIR\CastorelBoot.dll"
        ${Case} 2
          StrCpy $R2 "$INSTDIR\GetNuvraDrives.dll"
        ${Case} 3
          StrCpy $R2 "$INSTDIR\bin\${CLI}"
      ${EndSelect}
      ${If} ${FileExists} $R2
        ClearErrors
        FileOpen $R3 $R2 a
        ${If} ${Errors}
          StrCpy $R0 $R2
        ${Else}
          FileClose $R3
        ${EndIf}
      ${EndIf}
    ${Next}
    ${If} $R0 == ""
      Return
    ${EndIf}
    DetailPrint "In use: $R0"
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Castorel is running from $INSTDIR ($R0 is in use).$\r$\nClose Castorel, then press Retry." /SD IDCANCEL IDRETRY retry
    SetErrorLevel ${EXIT_RUNNING}
    Quit
    retry:
  ${Loop}
FunctionEnd
!macroend
!insertmacro CHECK_NOT_RUNNING ""
!insertmacro CHECK_NOT_RUNNING "un."

; A folder as Windows resolves it: the full path, "." and ".." taken out, the last name without
; the trailing dots and spaces that Windows drops, short names in their long form where the folder
; exists, no trailing backslash. Two spellings of one folder then compare equal (NSIS compares
; case-insensitively already), and the entry records the folder as the uninstaller will find
; itself in. In and out on the stack.
!macro NORMALISE_FOLDER un
Function ${un}NormaliseFolder
  Exch $R0
  Push $R1
  Push $R2
  ; "C:\Tools\Castorel.\" names the folder "C:\Tools\Castorel.", which Windows resolves below.
  Push $R0
  Call ${un}TrimBackslashes
  Pop $R0
  System::Call "kernel32::GetFullPathNameW(w R0, i ${NSIS_MAX_STRLEN}, w .R1, p 0) i .R2"
  ${If} $R2 > 0
  ${AndIf} $R2 < ${NSIS_MAX_STRLEN}
    StrCpy $R0 $R1
  ${EndIf}
  System::Call "kernel32::GetLongPathNameW(w R0, w .R1, i ${NSIS_MAX_STRLEN}) i .R2"
  ${If} $R2 > 0
  ${AndIf} $R2 < ${NSIS_MAX_STRLEN}
    StrCpy $R0 $R1
  ${EndIf}
  Push $R0
  Call ${un}TrimBackslashes
  Pop $R0
  Pop $R2
  Pop $R1
  Exch $R0
FunctionEnd

; A folder without trailing backslashes, but a drive's root with its own. In and out on the stack.
Function ${un}TrimBackslashes
  Exch $R0
  Push $R1
  ${Do}
    StrLen $R1 $R0
    ${If} $R1 <= 3
      ${Break}
    ${EndIf}
    StrCpy $R1 $R0 1 -1
    ${If} $R1 != "\"
      ${Break}
    ${EndIf}
    StrCpy $R0 $R0 -1
  ${Loop}
  Pop $R1
  Exch $R0
FunctionEnd
!macroend
!insertmacro NORMALISE_FOLDER ""
!insertmacro NORMALISE_FOLDER "un."

; 1 on the stack when this scope's installation lies in another folder than $INSTDIR and is
; still there (an entry whose folder has gone is stale and is taken over), else 0.
Function IsInstalledElsewhere
  Push $R0
  Push $R1
  Push $R2
  StrCpy $R2 0
  ${If} $InstalledAt != ""
  ${AndIf} ${FileExists} "$InstalledAt\Uninstall.exe"
    Push $InstalledAt
    Call NormaliseFolder
    Pop $R0
    Push $INSTDIR
    Call NormaliseFolder
    Pop $R1
    ${If} $R0 != $R1
      StrCpy $R2 1
    ${EndIf}
  ${EndIf}
  StrCpy $R0 $R2
  Pop $R2
  Pop $R1
  Exch $R0
FunctionEnd

!define INSTALLED_ELSEWHERE_TEXT "Castorel is already installed in $InstalledAt. To update it, install into that folder; to have it elsewhere, uninstall it first (Apps & features), then install again."

; A silent install (/S with /D=) stops before anything is written.
Function RefuseSecondFolderSilently
  ${IfNot} ${Silent}
    Return
  ${EndIf}
  Call IsInstalledElsewhere
  Pop $R0
  ${If} $R0 == 1
    MessageBox MB_ICONSTOP "${INSTALLED_ELSEWHERE_TEXT}" /SD IDOK
    SetErrorLevel ${EXIT_INSTALLED_ELSEWHERE}
    Quit
  ${EndIf}
FunctionEnd

Section "Castorel" SecProgram
  SectionIn RO
  Call CheckNotRunning

  SetOutPath "$INSTDIR"
  File "${STAGE}/Castorel.exe"
  File "${STAGE}/GetNuvraDrives.dll"
  File "${STAGE}/CastorelBoot.dll"
  File "${STAGE}/License.txt"
  SetOutPath "$INSTDIR\applets"
  File "${STAGE}/applets/${APPLET}"
  SetOutPath "$INSTDIR\bin"
  File "${STAGE}/bin/${CLI}"
  CreateDirectory "$INSTDIR\firmware"
  CreateDirectory "$INSTDIR\updates"
  !insertmacro INSTALL_SHIPPED_FILES
  Call CheckFirmwareEmpty
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "Castorel"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Castorel.exe,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $R0 $R1 $R2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $R0

  ; The program creates the boot library through COM, so the class must be registered for the
  ; user (HKCU\Software\Classes) or the machine.
  DetailPrint "Registering the boot library for the $Scope"
  ExecWait '"$SYSDIR\regsvr32.exe" /s /n /i:$Scope "$INSTDIR\CastorelBoot.dll"' $R0
  ${If} $R0 != 0
    MessageBox MB_ICONSTOP "The boot library could not be registered (regsvr32 exit code $R0). Castorel cannot update devices until it is; run the installer again." /SD IDOK
    SetErrorLevel ${EXIT_NOT_REGISTERED}
  ${EndIf}

  ; The program finds firmware\, updates\ and applets\ in its current folder.
  SetOutPath "$INSTDIR"
  CreateShortCut "$SMPROGRAMS\Castorel.lnk" "$INSTDIR\Castorel.exe" "" "$INSTDIR\Castorel.exe" 0
SectionEnd

Section /o "Desktop shortcut" SecDesktop
  SetOutPath "$INSTDIR"
  CreateShortCut "$DESKTOP\Castorel.lnk" "$INSTDIR\Castorel.exe" "" "$INSTDIR\Castorel.exe" 0
SectionEnd

; The edit is the tool's own: NSIS strings here hold 1024 characters, and a longer PATH read
; into one would come back cut.
Section /o "Command-line tool on PATH" SecPath
  DetailPrint "Adding $INSTDIR\bin to your PATH"
  ExecWait '"$INSTDIR\bin\${CLI}" user-path add "$INSTDIR\bin"' $R0
  ${If} $R0 == 0
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "${PATH_ADDED_VALUE}" 1
  ${ElseIf} $R0 != 3
    DetailPrint "PATH could not be changed (exit code $R0)"
  ${EndIf}
SectionEnd

; $R9: why the installation cannot go into $INSTDIR (normalised), with its exit code in $R8; ""
; when it can. Every installed file's path must stay within MAX_PATH, where regsvr32, the PATH
; step, the shortcuts and the program itself can open it, so a longer folder is refused before
; anything is written rather than left half installed. PATH separates its folders with ";", so
; such a folder on it would be two entries.
Function FolderProblem
  Push $R0
  Push $R1
  StrCpy $R9 ""
  StrLen $R0 "$INSTDIR\applets\${APPLET}"
  StrLen $R1 "$INSTDIR\${SHIPPED_LONGEST}"
  ${If} $R1 > $R0
    StrCpy $R0 $R1
  ${EndIf}
  ${If} $R0 > ${MAX_PATH_CHARS}
    StrLen $R1 $INSTDIR
    IntOp $R0 $R0 - $R1
    IntOp $R0 ${MAX_PATH_CHARS} - $R0
    StrCpy $R9 "The folder $INSTDIR is too long ($R1 characters): Windows could not open the files installed in it. Choose a folder of at most $R0 characters."
    StrCpy $R8 ${EXIT_FOLDER_TOO_LONG}
  ${ElseIf} ${SectionIsSelected} ${SecPath}
    StrLen $R1 $INSTDIR
    ${For} $R0 0 $R1
      StrCpy $R8 $INSTDIR 1 $R0
      ${If} $R8 == ";"
        StrCpy $R9 "The folder $INSTDIR has a $\";$\" in its name, and PATH separates its folders with $\";$\": Windows would read $INSTDIR\bin there as two folders. Choose a folder without $\";$\", or install without $\"Command-line tool on PATH$\"."
        StrCpy $R8 ${EXIT_FOLDER_NAME_UNUSABLE}
        ${Break}
      ${EndIf}
    ${Next}
  ${EndIf}
  Pop $R1
  Pop $R0
FunctionEnd

; A silent install stops before anything is written.
Function RefuseUnusableFolderSilently
  ${IfNot} ${Silent}
    Return
  ${EndIf}
  Call FolderProblem
  ${If} $R9 != ""
    MessageBox MB_ICONSTOP "$R9" /SD IDOK
    SetErrorLevel $R8
    Quit
  ${EndIf}
FunctionEnd

; On the directory page the user may choose again.
Function DirectoryPageLeave
  Push $INSTDIR
  Call NormaliseFolder
  Pop $INSTDIR
  Call FolderProblem
  ${If} $R9 != ""
    MessageBox MB_ICONSTOP "$R9"
    Abort
  ${EndIf}
  Call IsInstalledElsewhere
  Pop $R0
  ${If} $R0 == 1
    MessageBox MB_ICONSTOP "${INSTALLED_ELSEWHERE_TEXT}"
    Abort
  ${EndIf}
FunctionEnd

; The PATH option is chosen on the components page, after the folder.
Function ComponentsPageLeave
  Call FolderProblem
  ${If} $R9 != ""
    MessageBox MB_ICONSTOP "$R9"
    Abort
  ${EndIf}
FunctionEnd

!include "${__FILEDIR__}/scope_page.nsh"

Function .onInit
  ${GetParameters} $R0
  StrCpy $Scope "user"
  ClearErrors
  ${GetOptions} $R0 "/ALLUSERS" $R1
  ${IfNot} ${Errors}
    StrCpy $Scope "machine"
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/DESKTOPSHORTCUT" $R1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecDesktop} ${SF_SELECTED}
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/ADDTOPATH" $R1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecPath} ${SF_SELECTED}
  ${EndIf}

  ${If} $Scope == "machine"
    !insertmacro REQUIRE_ADMIN "Installing Castorel"
    SetShellVarContext all
    StrCpy $ScopeText "It installs Castorel for all users of this computer."
  ${Else}
    SetShellVarContext current
    StrCpy $ScopeText "It installs Castorel for you alone and needs no administrator rights; to install for all users, run it as administrator with /ALLUSERS."
  ${EndIf}
  Call ScopeOnInit

  ; An installation of the same scope is upgraded in place; a newer one is not replaced by this.
  ReadRegStr $R2 SHCTX "${UNINSTALL_KEY}" "DisplayVersion"
  ReadRegStr $R3 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R2 != ""
    ${VersionCompare} $R2 "${VERSION}" $R4
    ${If} $R4 == 1
      MessageBox MB_ICONSTOP "Castorel $R2 is installed, which is newer than ${VERSION}. Uninstall it first to install ${VERSION}." /SD IDOK
      SetErrorLevel ${EXIT_NEWER_INSTALLED}
      Quit
    ${EndIf}
  ${EndIf}

  StrCpy $InstalledAt $R3
  ; /D= sets the folder before this runs; otherwise the existing installation's or the default.
  ${If} $INSTDIR == ""
    ${If} $R3 != ""
      StrCpy $INSTDIR $R3
    ${ElseIf} $Scope == "machine"
      StrCpy $INSTDIR "$PROGRAMFILES64\Castorel"
    ${Else}
      StrCpy $INSTDIR "$LOCALAPPDATA\Programs\Castorel"
    ${EndIf}
  ${EndIf}
  Push $INSTDIR
  Call NormaliseFolder
  Pop $INSTDIR
  Call RefuseUnusableFolderSilently
  Call RefuseSecondFolderSilently
FunctionEnd

Function CheckFirmwareEmpty
  StrCpy $FirmwareEmpty 1
  FindFirst $R0 $R1 "$INSTDIR\firmware\*"
  ${DoWhile} $R1 != ""
    ${If} $R1 != "."
    ${AndIf} $R1 != ".."
    ${AndIfNot} ${FileExists} "$INSTDIR\firmware\$R1\*"
      StrCpy $FirmwareEmpty 0
      ${Break}
    ${EndIf}
    FindNext $R0 $R1
  ${Loop}
  FindClose $R0
FunctionEnd

Function FinishPageShow
  ${If} $FirmwareEmpty != 1
    Return
  ${EndIf}
  ${NSD_SetText} $mui.FinishPage.Text "Castorel has no firmware images yet, and can update a device only with the images from its maker.$\r$\n$\r$\nCopy the firmware images into:$\r$\n$INSTDIR\firmware$\r$\n$\r$\nCopy Bluetooth and feature-pack update files into:$\r$\n$INSTDIR\updates$\r$\n$\r$\nThen start Castorel from the Start menu."
  ${NSD_SetText} $mui.FinishPage.Run "Open the firmware folder"
  ; The text takes the room down to the foot of the page; the box goes below it.
  !insertmacro PLACE_IN_DIALOG_UNITS $mui.FinishPage.Text 120 45 195 112
  !insertmacro PLACE_IN_DIALOG_UNITS $mui.FinishPage.Run 120 162 195 10
FunctionEnd

Function FinishPageAction
  ${If} $FirmwareEmpty == 1
    ExecShell "open" "$INSTDIR\firmware"
  ${Else}
    SetOutPath "$INSTDIR"
    Exec '"$INSTDIR\Castorel.exe"'
  ${EndIf}
FunctionEnd

; The uninstaller belongs to the all-users installation when that one's entry names its folder.
Function un.onInit
  StrCpy $Scope "user"
  SetShellVarContext all
  Call un.EntryIsOurs
  Pop $R0
  ${If} $R0 == 1
    StrCpy $Scope "machine"
    !insertmacro REQUIRE_ADMIN "Removing Castorel"
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

; 1 on the stack when this scope's entry names this uninstaller's folder, else 0: a copy in
; another folder must leave the installed one's entry alone.
Function un.EntryIsOurs
  Push $R0
  Push $R1
  ReadRegStr $R0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  Push $R0
  Call un.NormaliseFolder
  Pop $R0
  Push $INSTDIR
  Call un.NormaliseFolder
  Pop $R1
  ${If} $R0 == $R1
    StrCpy $R0 1
  ${Else}
    StrCpy $R0 0
  ${EndIf}
  Pop $R1
  Exch $R0
FunctionEnd

; The program a shortcut starts, read through the shell's own link object; empty when it cannot
; be read. The link's path in, the target out, on the stack.
Function un.ShortcutTarget
  Exch $R0
  Push $R1
  Push $R2
  Push $R3
  Push $R4
  StrCpy $R3 ""
  ; CLSID_ShellLink, IID_IShellLinkW; then IPersistFile::Load (method 5) and GetPath (method 3).
  System::Call "ole32::CoCreateInstance(g '{00021401-0000-0000-C000-000000000046}', p 0, i 1, g '{000214F9-0000-0000-C000-000000000046}', *p .R1) i .R4"
  ${If} $R4 = 0
    System::Call "$R1->0(g '{0000010b-0000-0000-C000-000000000046}', *p .R2) i .R4"
    ${If} $R4 = 0
      System::Call "$R2->5(w R0, i 0) i .R4"
      ${If} $R4 = 0
        System::Call "$R1->3(w .R3, i ${NSIS_MAX_STRLEN}, p 0, i 0) i .R4"
        ${If} $R4 != 0
          StrCpy $R3 ""
        ${EndIf}
      ${EndIf}
      System::Call "$R2->2()"
    ${EndIf}
    System::Call "$R1->2()"
  ${EndIf}
  StrCpy $R0 $R3
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Exch $R0
FunctionEnd

; Deletes the shortcut at the path on the stack when it starts this folder's Castorel.exe, or
; cannot be read while this folder's entry is the installed one.
Function un.DeleteOwnShortcut
  Exch $R0
  Push $R1
  Push $R2
  ${If} ${FileExists} $R0
    Push $R0
    Call un.ShortcutTarget
    Pop $R1
    ${If} $R1 == ""
      Call un.EntryIsOurs
      Pop $R2
      ${If} $R2 == 1
        Delete $R0
      ${EndIf}
    ${ElseIf} $R1 == "$INSTDIR\Castorel.exe"
      Delete $R0
    ${Else}
      DetailPrint "Kept $R0: it starts $R1"
    ${EndIf}
  ${EndIf}
  Pop $R2
  Pop $R1
  Pop $R0
FunctionEnd

Section "Uninstall"
  Call un.CheckNotRunning

  ; Only this installation's registration: another folder's copy may be the one registered.
  ReadRegStr $R0 SHCTX "${CLASS_KEY}\InprocServer32" ""
  ${If} $R0 == "$INSTDIR\CastorelBoot.dll"
    DetailPrint "Unregistering the boot library for the $Scope"
    ExecWait '"$SYSDIR\regsvr32.exe" /s /u /n /i:$Scope "$INSTDIR\CastorelBoot.dll"' $R1
    ${If} $R1 != 0
      DeleteRegKey SHCTX "${CLASS_KEY}"
    ${EndIf}
  ${EndIf}

  ; Only an entry this installation added; one the user had made stays.
  ReadRegDWORD $R0 SHCTX "${UNINSTALL_KEY}" "${PATH_ADDED_VALUE}"
  ${If} $R0 == 1
    DetailPrint "Removing $INSTDIR\bin from your PATH"
    ExecWait '"$INSTDIR\bin\${CLI}" user-path remove "$INSTDIR\bin"' $R1
  ${EndIf}

  Delete "$INSTDIR\Castorel.exe"
  Delete "$INSTDIR\GetNuvraDrives.dll"
  Delete "$INSTDIR\CastorelBoot.dll"
  Delete "$INSTDIR\License.txt"
  Delete "$INSTDIR\applets\${APPLET}"
  RMDir "$INSTDIR\applets"
  Delete "$INSTDIR\bin\${CLI}"
  RMDir "$INSTDIR\bin"
  !insertmacro UNINSTALL_SHIPPED_FILES
  ; Without /r: images and update files the user added stay, and so do their folders.
  RMDir "$INSTDIR\firmware"
  RMDir "$INSTDIR\updates"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"

  Push "$SMPROGRAMS\Castorel.lnk"
  Call un.DeleteOwnShortcut
  Push "$DESKTOP\Castorel.lnk"
  Call un.DeleteOwnShortcut
  Call un.EntryIsOurs
  Pop $R0
  ${If} $R0 == 1
    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  ${Else}
    DetailPrint "Kept the Apps & features entry: it names another folder"
  ${EndIf}
SectionEnd
