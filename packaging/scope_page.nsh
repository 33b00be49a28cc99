; Who Castorel is installed for, on a page of its own: "just me" (per user, no administrator
; rights) or "everyone" (Program Files, HKLM). Choosing "everyone" starts this installer again
; with /ALLUSERS, elevated through the consent prompt when the user is not an administrator, so
; that every check of an all-users install runs as it does from the command line. /ALLUSERS and
; silent installs choose without the page.
;
; Both scopes register the same COM class, and a user's own registration wins over the machine's,
; so the all-users program would load that user's library: a second scope is refused while the
; other is installed. The Apps & features entry names its scope.
;
; Needs from the main script: $Scope ("user" or "machine"), $ScopeText, ${UNINSTALL_KEY},
; ${COMPANY}; .onInit calls ScopeOnInit once it has chosen $Scope.

!include nsDialogs.nsh

; Another scope is installed: like Windows Installer's "another version of this product".
!define EXIT_OTHER_SCOPE_INSTALLED 1638
; Marks the installer that the scope page started, so that it skips the pages already seen.
!define SCOPE_RELAUNCHED_OPTION "/SCOPECHOSEN"

Var ScopePageShown      ; 1 when the page asks (not silent, no /ALLUSERS)
Var ScopeRelaunched     ; 1 when the scope page started this installer
Var ScopeJustMe         ; the page's radio buttons
Var ScopeEveryone

; The entry's name in Apps & features, with its scope.
!macro SCOPE_DISPLAY_NAME out scope
  ${If} ${scope} == "machine"
    StrCpy ${out} "Castorel (all users)"
  ${Else}
    StrCpy ${out} "Castorel (current user)"
  ${EndIf}
!macroend

; $R9: why `scope` cannot be installed (the other scope's installation and how to remove it), or
; "" when nothing stands in the way.
Function ScopeRefusalText
  Exch $R8  ; the scope asked for
  Push $R7
  StrCpy $R9 ""
  ${If} $R8 == "machine"
    ReadRegStr $R7 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $R7 != ""
      StrCpy $R9 "Castorel is installed for you alone, in $R7.$\r$\n$\r$\nBoth installations would use the same boot library registration, and yours would win. Remove it first (Settings, Apps & features, $\"Castorel (current user)$\", or $R7\Uninstall.exe), then install for everyone."
    ${EndIf}
  ${Else}
    ReadRegStr $R7 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $R7 != ""
      StrCpy $R9 "Castorel is installed for everyone on this computer, in $R7.$\r$\n$\r$\nBoth installations would use the same boot library registration. Update that installation by installing for everyone, or have an administrator remove it first (Settings, Apps & features, $\"Castorel (all users)$\", or $R7\Uninstall.exe)."
    ${EndIf}
  ${EndIf}
  Pop $R7
  Pop $R8
FunctionEnd

; Leaves the caller's registers as they were.
Function ScopeOnInit
  Push $R0
  Push $R1
  Push $R9
  ${GetParameters} $R0
  StrCpy $ScopeRelaunched 0
  ClearErrors
  ${GetOptions} $R0 "${SCOPE_RELAUNCHED_OPTION}" $R1
  ${IfNot} ${Errors}
    StrCpy $ScopeRelaunched 1
  ${EndIf}
  StrCpy $ScopePageShown 0
  ${IfNot} ${Silent}
  ${AndIf} $Scope == "user"
    StrCpy $ScopePageShown 1
    StrCpy $ScopeText "It asks whether Castorel is for you alone, with no administrator rights needed, or for everyone who uses this computer."
  ${EndIf}
  ; Where no page asks, the scope is settled here.
  ${If} $ScopePageShown == 0
    Push $Scope
    Call ScopeRefusalText
    ${If} $R9 != ""
      MessageBox MB_ICONSTOP "$R9" /SD IDOK
      SetErrorLevel ${EXIT_OTHER_SCOPE_INSTALLED}
      Quit
    ${EndIf}
  ${EndIf}
  Pop $R9
  Pop $R1
  Pop $R0
FunctionEnd

; The welcome and licence pages were seen before the installer started itself again.
Function ScopeSkipSeenPage
  ${If} $ScopeRelaunched == 1
    Abort
  ${EndIf}
FunctionEnd

Function ScopePageCreate
  ${If} $ScopePageShown != 1
    Abort
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "Choose Users" "Choose who may use Castorel on this computer."
  nsDialogs::Create 1018
  Pop $R0
  ${If} $R0 == error
    Abort
  ${EndIf}
  ${NSD_CreateLabel} 0 0 100% 20u "Install Castorel for:"
  Pop $R0
  ${NSD_CreateRadioButton} 10u 22u 280u 12u "&Just me"
  Pop $ScopeJustMe
  ${NSD_CreateLabel} 22u 35u 270u 20u "Into your own folder, $LOCALAPPDATA\Programs. Needs no administrator rights."
  Pop $R0
  ${NSD_CreateRadioButton} 10u 60u 280u 12u "&Everyone who uses this computer"
  Pop $ScopeEveryone
  ${NSD_CreateLabel} 22u 73u 270u 30u "Into Program Files, for every user. Needs administrator rights: Setup asks Windows for them and starts again."
  Pop $R0
  ; The scope already installed is the one to update.
  ReadRegStr $R1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ReadRegStr $R2 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R1 != ""
  ${AndIf} $R2 == ""
    ${NSD_Check} $ScopeEveryone
  ${Else}
    ${NSD_Check} $ScopeJustMe
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function ScopePageLeave
  StrCpy $R3 "user"
  ${NSD_GetState} $ScopeEveryone $R0
  ${If} $R0 == ${BST_CHECKED}
    StrCpy $R3 "machine"
  ${EndIf}
  Push $R3
  Call ScopeRefusalText
  ${If} $R9 != ""
    MessageBox MB_ICONSTOP "$R9"
    Abort
  ${EndIf}
  ${If} $R3 == "user"
    Return
  ${EndIf}

  ; "Everyone": this installer again with /ALLUSERS, elevated unless it already is; this one
  ; waits out of sight and ends with its exit code.
  ${GetParameters} $R0
  StrCpy $R0 "/ALLUSERS ${SCOPE_RELAUNCHED_OPTION} $R0"
  UserInfo::GetAccountType
  Pop $R1
  HideWindow
  ${If} $R1 == "Admin"
    ExecWait '"$EXEPATH" $R0' $R2
    SetErrorLevel $R2
  ${Else}
    ClearErrors
    ExecShellWait "runas" "$EXEPATH" "$R0"
    ${If} ${Errors}
      ShowWindow $HWNDPARENT ${SW_SHOW}
      MessageBox MB_ICONEXCLAMATION "Installing for everyone needs administrator rights, and Windows did not give them to Setup. Choose $\"Just me$\", or ask an administrator."
      Abort
    ${EndIf}
  ${EndIf}
  Quit
FunctionEnd

; After the main section: the entry in Apps & features says whose installation it is.
Section "-ScopeEntryName"
  !insertmacro SCOPE_DISPLAY_NAME $R0 $Scope
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "$R0"
SectionEnd
