; Inno Setup 6 script for the Windows installer of ЛираноVPN.
; Built by the Windows workflow:
;   ISCC.exe /DSourceDir=<cmake --install prefix> /DOutputDir=<dir> lirano-vpn.iss
; Installs per machine into Program Files, adds one Start menu entry and registers nothing else.
; The uninstaller stops the program (and its sing-box) and removes the per-user autostart entry
; the program writes when "Запускать вместе с системой" is on.

#ifndef SourceDir
  #error Pass /DSourceDir=<folder made by cmake --install>
#endif
#ifndef OutputDir
  #define OutputDir "."
#endif
#define AppName "ЛираноVPN"
#define AppExe "lirano-vpn.exe"
#define AppVersion GetVersionNumbersString(SourceDir + "\" + AppExe)
; Name of the value under HKCU\Software\Microsoft\Windows\CurrentVersion\Run.
#define AutostartValue "LiranoVPN"

[Setup]
AppId={{6F0C7A52-3B1E-4C8E-9D1B-6A2F4B9E5C31}
AppName={#AppName}
AppVersion={#AppVersion}
AppPublisher={#AppName}
DefaultDirName={autopf}\LiranoVPN
DefaultGroupName={#AppName}
DisableProgramGroupPage=yes
PrivilegesRequired=admin
ArchitecturesAllowed=x64compatible
ArchitecturesInstallIn64BitMode=x64compatible
OutputDir={#OutputDir}
OutputBaseFilename=LiranoVPN-{#AppVersion}-x64-setup
Compression=lzma2/max
SolidCompression=yes
WizardStyle=modern
UninstallDisplayIcon={app}\{#AppExe}
; Ask a running program to close (Restart Manager) before files are replaced or removed.
CloseApplications=yes
RestartApplications=no
ChangesAssociations=no
ChangesEnvironment=no

[Languages]
Name: "russian"; MessagesFile: "compiler:Languages\Russian.isl"

[Files]
Source: "{#SourceDir}\*"; DestDir: "{app}"; Flags: ignoreversion recursesubdirs createallsubdirs

[Icons]
Name: "{autoprograms}\{#AppName}"; Filename: "{app}\{#AppExe}"

[Run]
Filename: "{app}\{#AppExe}"; Description: "Запустить {#AppName}"; Flags: nowait postinstall skipifsilent

[UninstallRun]
; The program first (it stops sing-box when it exits), then whatever is left.
Filename: "{sys}\taskkill.exe"; Parameters: "/IM {#AppExe} /T /F"; Flags: runhidden; RunOnceId: "StopApp"
Filename: "{sys}\taskkill.exe"; Parameters: "/IM sing-box.exe /F"; Flags: runhidden; RunOnceId: "StopEngine"
Filename: "{sys}\reg.exe"; Parameters: "delete HKCU\Software\Microsoft\Windows\CurrentVersion\Run /v {#AutostartValue} /f"; Flags: runhidden; RunOnceId: "Autostart"
