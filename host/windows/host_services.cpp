/*
 * Implements the service table that the program calls back into, using the Credential Manager and
 * the shell. Each service first converts its UTF-8 text with wide() or target() and answers EINVAL
 * if that fails, then makes the Windows call and maps its outcome to an errno number. The
 * functions keep no state between calls, which is why they ignore the context argument.
 */
#include "host_services.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <wincred.h>
#include <shellapi.h>

namespace host {
namespace {

// Entries are generic credentials under one prefix, so they are easy to find in the Credential
// Manager and never collide with another program's.
constexpr wchar_t credentialPrefix[] = L"Torquell/";

bool wide(const char *utf8, std::wstring &out) {
  out.clear();
  if (!utf8) return false;
  if (!*utf8) return true;
  // With -1 the size includes the terminator: "abc" gives 4, and the text is resized to 3. Invalid
  // UTF-8 gives 0 and is refused.
  const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
  if (size <= 1) return false;
  out.resize(std::size_t(size - 1));
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, out.data(), size);
  return true;
}

bool target(const char *key, std::wstring &out) {
  std::wstring name;
  // An empty key is refused, as it would name the bare prefix. The key "a" becomes "Torquell/a".
  if (!wide(key, name) || name.empty()) return false;
  out = credentialPrefix + name;
  return true;
}

int secureRead(void *, const char *key, char *value, size_t capacity, size_t *length) {
  std::wstring name;
  if (!target(key, name) || !length) return EINVAL;
  PCREDENTIALW credential = nullptr;
  if (!::CredReadW(name.c_str(), CRED_TYPE_GENERIC, 0, &credential))
    return ::GetLastError() == ERROR_NOT_FOUND ? ENOENT : EIO;
  const size_t size = credential->CredentialBlobSize;
  *length = size;
  int error = 0;
  // The length is already set here, so a caller may ask with capacity 0, get ERANGE and come back
  // with a large enough buffer. An empty entry succeeds even without a buffer.
  if (size > capacity || (size && !value)) error = ERANGE;
  else if (size) std::memcpy(value, credential->CredentialBlob, size);
  ::SecureZeroMemory(credential->CredentialBlob, size);
  ::CredFree(credential);
  return error;
}

int secureWrite(void *, const char *key, const char *value, size_t length) {
  std::wstring name;
  if (!target(key, name) || (!value && length)) return EINVAL;
  // Checked before the cast to DWORD below, so the length cannot be cut short.
  if (length > CRED_MAX_CREDENTIAL_BLOB_SIZE) return E2BIG;
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  // The structure only borrows these pointers, so name and user must live until CredWriteW
  // returns.
  credential.TargetName = name.data();
  credential.CredentialBlobSize = DWORD(length);
  credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char *>(value));
  // This user on this computer: a sync key must not roam to other machines with the profile.
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  std::wstring user = L"Torquell";
  credential.UserName = user.data();
  return ::CredWriteW(&credential, 0) ? 0 : EIO;
}

int secureRemove(void *, const char *key) {
  std::wstring name;
  if (!target(key, name)) return EINVAL;
  if (::CredDeleteW(name.c_str(), CRED_TYPE_GENERIC, 0)) return 0;
  return ::GetLastError() == ERROR_NOT_FOUND ? 0 : EIO;
}

int shellError(HINSTANCE result) {
  const INT_PTR code = reinterpret_cast<INT_PTR>(result);
  // ShellExecuteW returns a number dressed as a handle: above 32 means success, anything else is
  // an error code.
  if (code > 32) return 0;
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return ENOENT;
  if (code == SE_ERR_ACCESSDENIED) return EACCES;
  if (code == SE_ERR_NOASSOC) return ENOSYS;
  return EIO;
}

int printFile(void *, const char *path) {
  std::wstring file;
  if (!wide(path, file) || file.empty()) return EINVAL;
  return shellError(::ShellExecuteW(nullptr, L"print", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
}

int openAddress(void *, const char *address) {
  std::wstring text;
  if (!wide(address, text)) return EINVAL;
  // Only addresses: a path or another scheme handed to the shell could start a program.
  bool allowed = false;
  for (const wchar_t *scheme : {L"http://", L"https://", L"mailto:"}) {
    const std::size_t length = std::wcslen(scheme);
    if (text.size() > length && ::CompareStringOrdinal(text.c_str(), int(length), scheme, int(length), TRUE) == CSTR_EQUAL)
      allowed = true;
  }
  if (!allowed) return EINVAL;
  return shellError(::ShellExecuteW(nullptr, L"open", text.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
}

} // namespace

const TorquellHostServices &hostServices() {
  // The order must match the fields of TorquellHostServices, since the values are assigned by
  // position.
  static const TorquellHostServices services = {sizeof(TorquellHostServices), nullptr, secureRead, secureWrite,
                                                secureRemove, printFile, openAddress};
  return services;
}

} // namespace host
