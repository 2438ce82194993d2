// Reads the resources of an executable back the way Windows does and prints them, one a line,
// for the host's resource test: the version block through GetFileVersionInfoW, the icon group
// through LoadLibraryEx as a data file, and the manifest.
// Usage: resource_probe EXE

#include <cstdio>
#include <string>
#include <vector>

#include <windows.h>

namespace {

// Prints what it finds in an executable's resources as lines of plain text for another program to
// compare. wmain reads the version block first, from a copy in memory, and then the icons and the
// manifest in place from the loaded module. What is not found mostly leaves its line out; a
// missing version block and a missing icon image are named. The exit code is 0 even then, so a
// caller has to judge by the lines.
std::string utf8(const wchar_t *text) {
  // The count includes the closing null, hence one byte less in the string; a failed conversion
  // gives an empty one.
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(std::size_t(size > 0 ? size - 1 : 0), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

#pragma pack(push, 2)
// An entry is stored in 14 bytes (4 + 4 + 4 + 2). Without the packing the compiler would pad it to
// 16, and each entry after the first would be read from the wrong place.
struct GroupIconEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bitCount;
  DWORD bytes;
  WORD id;
};
struct GroupIconHeader {
  WORD reserved, type, count;
};
#pragma pack(pop)

void printVersion(const wchar_t *path) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path, &ignored);
  if (!size) {
    std::printf("version none\n");
    return;
  }
  std::vector<BYTE> block(size);
  if (!::GetFileVersionInfoW(path, 0, size, block.data())) return;
  // This pointer and the ones below point into block, so they are good only while it lives.
  VS_FIXEDFILEINFO *fixed = nullptr;
  UINT length = 0;
  if (::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void **>(&fixed), &length) && fixed)
    std::printf("fixed file=%u.%u.%u.%u product=%u.%u.%u.%u\n", unsigned(HIWORD(fixed->dwFileVersionMS)),
                unsigned(LOWORD(fixed->dwFileVersionMS)), unsigned(HIWORD(fixed->dwFileVersionLS)),
                unsigned(LOWORD(fixed->dwFileVersionLS)), unsigned(HIWORD(fixed->dwProductVersionMS)),
                unsigned(LOWORD(fixed->dwProductVersionMS)), unsigned(HIWORD(fixed->dwProductVersionLS)),
                unsigned(LOWORD(fixed->dwProductVersionLS)));
  WORD *translation = nullptr;
  // Two words are read, so at least four bytes must be there.
  if (::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translation), &length) &&
      length >= 4)
    std::printf("translation %04x%04x\n", translation[0], translation[1]);
  for (const wchar_t *name : {L"ProductName", L"InternalName", L"OriginalFilename", L"FileVersion", L"ProductVersion",
                              L"CompanyName", L"FileDescription"}) {
    // The strings are looked up under this one fixed table, whatever the translation line says; a
    // string stored under another is not printed.
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904e4\\") + name;
    wchar_t *value = nullptr;
    if (::VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void **>(&value), &length) && value)
      std::printf("string %s=%s\n", utf8(name).c_str(), utf8(value).c_str());
  }
}

void printIconsAndManifest(const wchar_t *path) {
  // Loaded as data, so no code of the executable runs.
  const HMODULE module = ::LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) return;
  if (const HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */)) {
    const auto *header = static_cast<const GroupIconHeader *>(::LockResource(::LoadResource(module, found)));
    // The entries follow directly after the six bytes of the header.
    const auto *entries = reinterpret_cast<const GroupIconEntry *>(header + 1);
    std::printf("icon-group 101 count=%u\n", header->count);
    for (WORD i = 0; i < header->count; ++i) {
      // The group holds only the number of each image; the image is a resource of its own.
      const HRSRC image = ::FindResourceW(module, MAKEINTRESOURCEW(entries[i].id), MAKEINTRESOURCEW(3) /* RT_ICON */);
      const auto *bytes = image ? static_cast<const BYTE *>(::LockResource(::LoadResource(module, image))) : nullptr;
      // A PNG file has the letters PNG in its second to fourth bytes. The size is tested before
      // they are read.
      const bool png = bytes && ::SizeofResource(module, image) > 8 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G';
      // The width is a single byte, so 256 is stored as 0.
      std::printf("icon %u bits=%u present=%s%s\n", entries[i].width ? entries[i].width : 256, entries[i].bitCount,
                  bytes ? "yes" : "no", png ? " png" : "");
    }
  }
  if (const HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */)) {
    const char *text = static_cast<const char *>(::LockResource(::LoadResource(module, found)));
    // The resource has no closing null to rely on, so its length comes from SizeofResource.
    std::string manifest(text, ::SizeofResource(module, found));
    // Line breaks become spaces to keep the manifest on one line; a carriage return and line feed
    // pair leaves two.
    for (char &c : manifest)
      if (c == '\n' || c == '\r') c = ' ';
    std::printf("manifest %s\n", manifest.c_str());
  }
  ::FreeLibrary(module);
}

} // namespace

int wmain(int argc, wchar_t **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: resource_probe EXE\n");
    return 2;
  }
  printVersion(argv[1]);
  printIconsAndManifest(argv[1]);
  return 0;
}
