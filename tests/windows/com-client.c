/* A Windows client of the module that knows nothing of this project but
 * the type library's header: it registers the DLL with regsvr32, finds the
 * class by its ProgID, creates it through COM, calls ShowForm with a host
 * object of its own, and unregisters the DLL again, checking that no key
 * is left behind. Plain C, no Qt.
 *
 * Usage: com-client [DLL]   (default: ORVACorpInfo.dll beside the program)
 * Prints one line per check; exit status 0 when all passed. */
#define COBJMACROS
#define INITGUID
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <stdio.h>
#include <wchar.h>

#include "ORVACorpInfo_h.h"

/* The host interface's id, as the host system publishes it. */
DEFINE_GUID(IID_IHostSystem_Client, 0x32A95439, 0x4468, 0x4E4C, 0x84, 0x1C, 0xE7, 0xE8, 0xB7, 0x33, 0x48, 0x84);

static int failures = 0;

static void check(int ok, const char *what)
{
    printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    fflush(stdout);
    if (!ok)
        ++failures;
}

/* ---- a host object that answers IUnknown only, and records the request
 * for the host interface ---- */
typedef struct Host
{
    IUnknown iface;
    LONG refs;
    int askedForHostSystem;
} Host;

static HRESULT STDMETHODCALLTYPE Host_QueryInterface(IUnknown *self, REFIID iid, void **out)
{
    Host *h = (Host *)self;
    if (IsEqualIID(iid, &IID_IHostSystem_Client))
        h->askedForHostSystem = 1;
    if (IsEqualIID(iid, &IID_IUnknown)) {
        *out = self;
        InterlockedIncrement(&h->refs);
        return S_OK;
    }
    *out = NULL;
    return E_NOINTERFACE;
}

static ULONG STDMETHODCALLTYPE Host_AddRef(IUnknown *self)
{
    return (ULONG)InterlockedIncrement(&((Host *)self)->refs);
}

static ULONG STDMETHODCALLTYPE Host_Release(IUnknown *self)
{
    return (ULONG)InterlockedDecrement(&((Host *)self)->refs);
}

static IUnknownVtbl hostVtbl = {Host_QueryInterface, Host_AddRef, Host_Release};

/* ---- helpers ---- */
static DWORD runWait(const wchar_t *commandLine)
{
    STARTUPINFOW si;
    PROCESS_INFORMATION pi;
    wchar_t line[2 * MAX_PATH + 64];
    DWORD code = (DWORD)-1;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    wcsncpy(line, commandLine, sizeof line / sizeof *line - 1);
    line[sizeof line / sizeof *line - 1] = 0;
    if (!CreateProcessW(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi))
        return code;
    WaitForSingleObject(pi.hProcess, INFINITE);
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

static int keyExists(const wchar_t *subKey)
{
    HKEY k;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, subKey, 0, KEY_READ, &k) != ERROR_SUCCESS)
        return 0;
    RegCloseKey(k);
    return 1;
}

/* The string value `name` (NULL: the default value) of a key below HKCU. */
static int readString(const wchar_t *subKey, const wchar_t *name, wchar_t *out, DWORD chars)
{
    DWORD bytes = chars * sizeof(wchar_t);
    DWORD type = 0;
    HKEY k;
    LONG rc;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, subKey, 0, KEY_READ, &k) != ERROR_SUCCESS)
        return 0;
    rc = RegQueryValueExW(k, name, NULL, &type, (BYTE *)out, &bytes);
    RegCloseKey(k);
    if (rc != ERROR_SUCCESS || type != REG_SZ)
        return 0;
    out[chars - 1] = 0;
    return 1;
}

/* Wine does not merge HKCU\Software\Classes into HKEY_CLASSES_ROOT (its
 * COM reads the machine's classes only; Windows merges both), so under
 * Wine the per-user entries are mirrored into HKLM\Software\Classes for
 * the COM calls and removed again afterwards. */
static int underWine(void)
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != NULL;
}

static void mirrorClassKey(const wchar_t *below, int copy)
{
    wchar_t path[256];
    HKEY from, to;
    swprintf(path, 256, L"Software\\Classes\\%ls", below);
    if (!copy) {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, path);
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, path);
        return;
    }
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &from) != ERROR_SUCCESS)
        return;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &to, NULL) == ERROR_SUCCESS) {
        RegCopyTreeW(from, NULL, to);
        RegCloseKey(to);
    }
    RegCloseKey(from);
}

static void mirrorClasses(const wchar_t *clsidText, const wchar_t *libidText, const wchar_t *iidText, int copy)
{
    wchar_t key[128];
    swprintf(key, 128, L"CLSID\\%ls", clsidText);
    mirrorClassKey(key, copy);
    swprintf(key, 128, L"TypeLib\\%ls", libidText);
    mirrorClassKey(key, copy);
    swprintf(key, 128, L"Interface\\%ls", iidText);
    mirrorClassKey(key, copy);
    mirrorClassKey(L"ORVACorpInfo.ORVACorpInfo", copy);
}

int main(int argc, char **argv)
{
    wchar_t dll[MAX_PATH];
    wchar_t longDll[MAX_PATH];
    wchar_t command[2 * MAX_PATH + 64];
    wchar_t key[256];
    wchar_t value[MAX_PATH];
    wchar_t clsidText[64], libidText[64], iidText[64];
    CLSID clsid;
    IORVACorpInfo *object = NULL;
    ITypeLib *typeLib = NULL;
    HRESULT hr;
    Host host;

    if (argc > 1) {
        MultiByteToWideChar(CP_ACP, 0, argv[1], -1, dll, MAX_PATH);
    } else {
        wchar_t *slash;
        GetModuleFileNameW(NULL, dll, MAX_PATH);
        slash = wcsrchr(dll, L'\\');
        if (slash)
            slash[1] = 0;
        wcscat(dll, L"ORVACorpInfo.dll");
    }
    if (!GetFullPathNameW(dll, MAX_PATH, longDll, NULL) || !GetLongPathNameW(longDll, longDll, MAX_PATH)) {
        printf("FAILED: no module at %ls\n", dll);
        return 1;
    }
    StringFromGUID2(&CLSID_ORVACorpInfo, clsidText, 64);
    StringFromGUID2(&LIBID_ORVACorpInfo, libidText, 64);
    StringFromGUID2(&IID_IORVACorpInfo, iidText, 64);

    swprintf(command, sizeof command / sizeof *command, L"regsvr32.exe /s \"%ls\"", longDll);
    check(runWait(command) == 0, "regsvr32 registers the module");

    swprintf(key, 256, L"Software\\Classes\\CLSID\\%ls\\InprocServer32", clsidText);
    check(readString(key, NULL, value, MAX_PATH) && _wcsicmp(value, longDll) == 0,
          "InprocServer32 is the module's full long path");
    check(readString(key, L"ThreadingModel", value, MAX_PATH) && wcscmp(value, L"Apartment") == 0,
          "ThreadingModel is Apartment");
    check(readString(L"Software\\Classes\\ORVACorpInfo.ORVACorpInfo\\CLSID", NULL, value, MAX_PATH)
              && _wcsicmp(value, clsidText) == 0,
          "the ProgID names the class");

    if (underWine())
        mirrorClasses(clsidText, libidText, iidText, 1);
    hr = CoInitialize(NULL);
    check(SUCCEEDED(hr), "CoInitialize");
    hr = CLSIDFromProgID(L"ORVACorpInfo.ORVACorpInfo", &clsid);
    check(hr == S_OK && IsEqualCLSID(&clsid, &CLSID_ORVACorpInfo), "CLSIDFromProgID gives the class id");

    hr = LoadRegTypeLib(&LIBID_ORVACorpInfo, 1, 0, 0x0409, &typeLib);
    check(hr == S_OK && typeLib, "the registered type library loads from the module");
    if (typeLib) {
        ITypeInfo *info = NULL;
        BSTR name = NULL;
        hr = ITypeLib_GetTypeInfoOfGuid(typeLib, &IID_IORVACorpInfo, &info);
        check(hr == S_OK && info, "the type library describes IORVACorpInfo");
        if (info) {
            MEMBERID id = 0;
            LPOLESTR method = L"ShowForm";
            hr = ITypeInfo_GetIDsOfNames(info, &method, 1, &id);
            check(hr == S_OK && id == 1, "ShowForm has member id 1");
            ITypeInfo_Release(info);
        }
        if (ITypeLib_GetDocumentation(typeLib, -1, &name, NULL, NULL, NULL) == S_OK) {
            check(name && wcscmp(name, L"ORVACorpInfo") == 0, "the library is named ORVACorpInfo");
            SysFreeString(name);
        }
        ITypeLib_Release(typeLib);
    }

    hr = CoCreateInstance(&clsid, NULL, CLSCTX_INPROC_SERVER, &IID_IORVACorpInfo, (void **)&object);
    check(hr == S_OK && object, "CoCreateInstance creates ORVACorpInfo");
    if (object) {
        host.iface.lpVtbl = &hostVtbl;
        host.refs = 1;
        host.askedForHostSystem = 0;
        hr = IORVACorpInfo_ShowForm(object, &host.iface);
        check(hr == S_OK, "ShowForm with a host without IHostSystem returns S_OK");
        /* Without a Qt application in the process the module has no
         * window to open and asks nothing of the host; either way it keeps
         * no reference to it. */
        printf("note: ShowForm %s the host for IHostSystem\n", host.askedForHostSystem ? "asked" : "did not ask");
        check(host.refs == 1, "ShowForm holds no reference to that host");
        check(IORVACorpInfo_ShowForm(object, NULL) == S_OK, "ShowForm with no host returns S_OK");
        IORVACorpInfo_Release(object);
    }
    CoUninitialize();
    if (underWine())
        mirrorClasses(clsidText, libidText, iidText, 0);

    swprintf(command, sizeof command / sizeof *command, L"regsvr32.exe /u /s \"%ls\"", longDll);
    check(runWait(command) == 0, "regsvr32 /u unregisters the module");
    swprintf(key, 256, L"Software\\Classes\\CLSID\\%ls", clsidText);
    check(!keyExists(key), "no CLSID key is left");
    check(!keyExists(L"Software\\Classes\\ORVACorpInfo.ORVACorpInfo"), "no ProgID key is left");
    swprintf(key, 256, L"Software\\Classes\\TypeLib\\%ls", libidText);
    check(!keyExists(key), "no TypeLib key is left");
    swprintf(key, 256, L"Software\\Classes\\Interface\\%ls", iidText);
    check(!keyExists(key), "no Interface key is left");

    printf("%d check(s) failed\n", failures);
    return failures ? 1 : 0;
}
