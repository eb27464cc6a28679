; Inno Setup 6 script for the Windows installer of ЛираноVPN.
; Built by the Windows workflow:
;   ISCC.exe /DSourceDir=<cmake --install prefix> /DOutputDir=<dir> lirano-vpn.iss
; Installs per machine into a fixed folder under Program Files (no folder page: the tunnel service
; runs with the system's rights and loads its files from there, so only administrators may
; change them), registers and starts the tunnel service, and adds one Start menu entry carrying
; the program's AppUserModelID. The Visual C++ runtime DLLs come beside the program (CMake
; installs them). An upgrade first stops the window, the service and sing-box; the uninstaller
; removes the service and the per-user autostart entry the program writes when "Запускать
; вместе с системой" is on.
;
; Checked on Linux only as far as a preprocessor pass goes (see README); ISCC, the [Code] section
; and the service registration run on the Windows runner and on a test PC.

#ifndef SourceDir
  #error Pass /DSourceDir=<folder made by cmake --install>
#endif
#ifndef OutputDir
  #define OutputDir "."
#endif
#define AppName "ЛираноVPN"
#define AppExe "lirano-vpn.exe"
#define ServiceExe "lirano-tunnel.exe"
#define ServiceName "LiranoTunnel"
#define ServiceDisplayName "ЛираноVPN Tunnel"
#define EngineExe "sing-box.exe"
#define AppVersion GetVersionNumbersString(SourceDir + "\" + AppExe)
; The same string the program sets for itself (NotificationService::identity), so the taskbar
; button stays with the pinned shortcut and toasts show the program's name and icon.
#define AppUserModelId "ror.avirivari.zer"
; Name of the value under HKCU\Software\Microsoft\Windows\CurrentVersion\Run.
#define AutostartValue "LiranoVPN"

[Setup]
AppId={{6F0C7A52-3B1E-4C8E-9D1B-6A2F4B9E5C31}
AppName={#AppName}
AppVersion={#AppVersion}
AppPublisher={#AppName}
VersionInfoVersion={#AppVersion}
DefaultDirName={autopf}\LiranoVPN
DisableDirPage=yes
DefaultGroupName={#AppName}
DisableProgramGroupPage=yes
PrivilegesRequired=admin
; Qt 6.8 runs on Windows 10 1809 (build 17763) and later, x64 only.
MinVersion=10.0.17763
ArchitecturesAllowed=x64compatible
ArchitecturesInstallIn64BitMode=x64compatible
OutputDir={#OutputDir}
OutputBaseFilename=LiranoVPN-{#AppVersion}-x64-setup
Compression=lzma2/max
SolidCompression=yes
WizardStyle=modern
SetupIconFile=lirano-vpn.ico
UninstallDisplayIcon={app}\{#AppExe}
; Ask a running program to close (Restart Manager) before files are replaced or removed; the
; program leaves through its own exit then. PrepareToInstall below makes sure of it.
CloseApplications=yes
RestartApplications=no
ChangesAssociations=no
ChangesEnvironment=no

[Languages]
Name: "russian"; MessagesFile: "compiler:Languages\Russian.isl"

[Files]
Source: "{#SourceDir}\*"; DestDir: "{app}"; Flags: ignoreversion recursesubdirs createallsubdirs

[Icons]
Name: "{autoprograms}\{#AppName}"; Filename: "{app}\{#AppExe}"; AppUserModelID: "{#AppUserModelId}"

[Run]
; The window as the user who started the installer, not as the administrator it runs as.
Filename: "{app}\{#AppExe}"; Description: "Запустить {#AppName}"; Flags: nowait postinstall skipifsilent runasoriginaluser

[UninstallRun]
; After [Code] has closed the program politely and removed the service: whatever is left.
Filename: "{sys}\taskkill.exe"; Parameters: "/IM {#AppExe} /T /F"; Flags: runhidden; RunOnceId: "StopApp"
Filename: "{sys}\taskkill.exe"; Parameters: "/IM {#EngineExe} /F"; Flags: runhidden; RunOnceId: "StopEngine"
Filename: "{sys}\reg.exe"; Parameters: "delete HKCU\Software\Microsoft\Windows\CurrentVersion\Run /v {#AutostartValue} /f"; Flags: runhidden; RunOnceId: "Autostart"

[Code]
function RunHidden(const Filename, Params: String): Integer;
var
  Code: Integer;
begin
  if Exec(Filename, Params, '', SW_HIDE, ewWaitUntilTerminated, Code) then
    Result := Code
  else
    Result := -1;
end;

function Sc(const Params: String): Integer;
begin
  Result := RunHidden(ExpandConstant('{sys}\sc.exe'), Params);
end;

function ServiceExists(): Boolean;
begin
  // 1060: the service does not exist.
  Result := Sc('query {#ServiceName}') = 0;
end;

// `net stop` waits until the service has stopped (it brings the tunnel down first).
procedure StopService();
begin
  if ServiceExists() then
    RunHidden(ExpandConstant('{sys}\net.exe'), 'stop {#ServiceName}');
end;

procedure StopProgram();
var
  Tries: Integer;
begin
  // A polite close first: the program leaves as through "Выйти" (the tunnel goes down first).
  // taskkill says 128 once no such process is left.
  Tries := 0;
  while (Tries < 20) and (RunHidden(ExpandConstant('{sys}\taskkill.exe'), '/IM {#AppExe}') = 0) do
  begin
    Sleep(1000);
    Tries := Tries + 1;
  end;
  RunHidden(ExpandConstant('{sys}\taskkill.exe'), '/IM {#AppExe} /T /F');
  RunHidden(ExpandConstant('{sys}\taskkill.exe'), '/IM {#EngineExe} /F');
end;

// Before files are replaced: nothing of the old version may still run from {app}.
function PrepareToInstall(var NeedsRestart: Boolean): String;
begin
  StopProgram();
  StopService();
  Result := '';
end;

// The service: started automatically with Windows, under the system account, with the quoted
// path (Program Files has a space) and no arguments.
procedure InstallService();
var
  BinPath: String;
begin
  BinPath := '"\"' + ExpandConstant('{app}\{#ServiceExe}') + '\""';
  if ServiceExists() then
    Sc('config {#ServiceName} binPath= ' + BinPath + ' start= auto')
  else if Sc('create {#ServiceName} binPath= ' + BinPath +
             ' start= auto DisplayName= "{#ServiceDisplayName}"') <> 0 then
  begin
    SuppressibleMsgBox('Не удалось зарегистрировать службу {#ServiceDisplayName}. ' +
                       'Подключение VPN будет недоступно до переустановки.',
                       mbError, MB_OK, IDOK);
    exit;
  end;
  // Restarted by Windows if it ever stops on its own.
  Sc('failure {#ServiceName} reset= 86400 actions= restart/5000/restart/5000/restart/60000');
  if Sc('start {#ServiceName}') <> 0 then
    Log('The tunnel service did not start now; it starts with Windows');
end;

procedure CurStepChanged(CurStep: TSetupStep);
begin
  if CurStep = ssPostInstall then
    InstallService();
end;

procedure CurUninstallStepChanged(CurUninstallStep: TUninstallStep);
begin
  if CurUninstallStep = usUninstall then
  begin
    StopProgram();
    StopService();
    Sc('delete {#ServiceName}');
  end;
end;
