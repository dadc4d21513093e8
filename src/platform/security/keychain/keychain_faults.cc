/*
 * Registers a SQLite file system that passes its work to the default one and can make chosen
 * writes fail. SQLite opens a file through faultOpen(), which places the real file behind a
 * wrapper and gives the wrapper a method table; later calls on the file go through that table to
 * the real methods. Only faultWrite() consults the shared fault plan, which the KeychainFaults
 * functions arm and reset. vfsName() must run before a database is opened by that name, since it
 * does the registering.
 */
#include "platform/security/keychain/keychain_faults.h"

#include <sqlite3.h>

#include <cstddef>

#include "platform/foundation/files/write_fault_plan.h"

namespace plat {

namespace {

// One plan for the whole process, so arming it also affects connections that are already open
// through this file system.
WriteFaultPlan& plan() {
  static WriteFaultPlan plan;
  return plan;
}

constexpr const char* kVfsName = "hb-keychain";

// The default file system, which does the work.
sqlite3_vfs* realVfs() {
  // Looked up once and kept. The wrapper is registered as a non-default file system, so this
  // lookup cannot find the wrapper and make it call itself.
  static sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
  return real;
}

// Our file wraps the default file system's, which SQLite allocates right behind it.
struct FaultFile {
  // Must stay the first member: SQLite handles the file as a sqlite3_file*, and the casts in this
  // code rely on both having the same address.
  sqlite3_file base;
  sqlite3_file* real;
};

sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<FaultFile*>(file)->real; }

// Nothing is freed here, because the wrapper and the real file share one block that SQLite
// allocated and releases.
int faultClose(sqlite3_file* file) { return real(file)->pMethods->xClose(real(file)); }
int faultRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  return real(file)->pMethods->xRead(real(file), buffer, amount, offset);
}
int faultWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  // Asked once per write, before any bytes move. For a failing write of 4096 bytes, 2048 are
  // passed on and SQLite is told of an I/O error.
  if (plan().nextWriteFails()) {
    // Half of the block reaches the disk, as when a disk fails mid-write. Its
    // own outcome does not matter: this write fails either way.
    (void)real(file)->pMethods->xWrite(real(file), buffer, amount / 2, offset);
    return SQLITE_IOERR_WRITE;
  }
  return real(file)->pMethods->xWrite(real(file), buffer, amount, offset);
}
int faultTruncate(sqlite3_file* file, sqlite3_int64 size) { return real(file)->pMethods->xTruncate(real(file), size); }
int faultSync(sqlite3_file* file, int flags) { return real(file)->pMethods->xSync(real(file), flags); }
int faultFileSize(sqlite3_file* file, sqlite3_int64* size) { return real(file)->pMethods->xFileSize(real(file), size); }
int faultLock(sqlite3_file* file, int lock) { return real(file)->pMethods->xLock(real(file), lock); }
int faultUnlock(sqlite3_file* file, int lock) { return real(file)->pMethods->xUnlock(real(file), lock); }
int faultCheckReservedLock(sqlite3_file* file, int* result) {
  return real(file)->pMethods->xCheckReservedLock(real(file), result);
}
int faultFileControl(sqlite3_file* file, int op, void* argument) {
  return real(file)->pMethods->xFileControl(real(file), op, argument);
}
int faultSectorSize(sqlite3_file* file) { return real(file)->pMethods->xSectorSize(real(file)); }
int faultDeviceCharacteristics(sqlite3_file* file) { return real(file)->pMethods->xDeviceCharacteristics(real(file)); }
int faultShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** memory) {
  return real(file)->pMethods->xShmMap(real(file), region, size, extend, memory);
}
int faultShmLock(sqlite3_file* file, int offset, int count, int flags) {
  return real(file)->pMethods->xShmLock(real(file), offset, count, flags);
}
void faultShmBarrier(sqlite3_file* file) { real(file)->pMethods->xShmBarrier(real(file)); }
int faultShmUnmap(sqlite3_file* file, int deleteFlag) { return real(file)->pMethods->xShmUnmap(real(file), deleteFlag); }
int faultFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** pointer) {
  return real(file)->pMethods->xFetch(real(file), offset, amount, pointer);
}
int faultUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* pointer) {
  return real(file)->pMethods->xUnfetch(real(file), offset, pointer);
}

// One table per version, so that SQLite asks for no more than the real file offers.
const sqlite3_io_methods* methodsFor(int version) {
  // The shared-memory methods belong to version 2 and the fetch pair to version 3. SQLite looks at
  // iVersion before using them, so the entries may be filled in the lower tables too.
  static const auto make = [](int iVersion) {
    return sqlite3_io_methods{iVersion,          faultClose,         faultRead,        faultWrite,
                              faultTruncate,     faultSync,          faultFileSize,    faultLock,
                              faultUnlock,       faultCheckReservedLock, faultFileControl, faultSectorSize,
                              faultDeviceCharacteristics, faultShmMap, faultShmLock,   faultShmBarrier,
                              faultShmUnmap,     faultFetch,         faultUnfetch};
  };
  static const sqlite3_io_methods tables[] = {make(1), make(2), make(3)};
  // A real file of version 1 gets tables[0]. A version above 3 is treated as 3, since the wrapper
  // forwards nothing newer. Claiming more than the real file has would send calls through pointers
  // missing from its method table.
  if (version < 1) version = 1;
  if (version > 3) version = 3;
  return &tables[version - 1];
}

int faultOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  auto* wrapper = reinterpret_cast<FaultFile*>(file);
  // The real file begins right after the wrapper, in the extra room that makeVfs() asks for
  // through szOsFile.
  wrapper->real = reinterpret_cast<sqlite3_file*>(wrapper + 1);
  // Cleared first, so that if the real open fails without setting its methods, the test below sees
  // null and not leftover memory.
  wrapper->real->pMethods = nullptr;
  // The real file system is passed as itself, not as the wrapper SQLite called, because it may
  // read its own fields through that pointer. The other forwarding functions do the same.
  const int result = realVfs()->xOpen(realVfs(), name, wrapper->real, flags, outFlags);
  // SQLite closes a file whose methods are set, even after a failed open.
  wrapper->base.pMethods = wrapper->real->pMethods ? methodsFor(wrapper->real->pMethods->iVersion) : nullptr;
  return result;
}

// The rest goes to the default file system as it is.
int faultDelete(sqlite3_vfs*, const char* name, int syncDir) { return realVfs()->xDelete(realVfs(), name, syncDir); }
int faultAccess(sqlite3_vfs*, const char* name, int flags, int* result) {
  return realVfs()->xAccess(realVfs(), name, flags, result);
}
int faultFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return realVfs()->xFullPathname(realVfs(), name, size, out);
}
void* faultDlOpen(sqlite3_vfs*, const char* name) { return realVfs()->xDlOpen(realVfs(), name); }
void faultDlError(sqlite3_vfs*, int size, char* message) { realVfs()->xDlError(realVfs(), size, message); }
// The declaration reads inside out: a function taking the library and symbol, and returning a
// pointer to a function.
void (*faultDlSym(sqlite3_vfs*, void* library, const char* symbol))(void) {
  return realVfs()->xDlSym(realVfs(), library, symbol);
}
void faultDlClose(sqlite3_vfs*, void* library) { realVfs()->xDlClose(realVfs(), library); }
int faultRandomness(sqlite3_vfs*, int size, char* out) { return realVfs()->xRandomness(realVfs(), size, out); }
int faultSleep(sqlite3_vfs*, int microseconds) { return realVfs()->xSleep(realVfs(), microseconds); }
int faultCurrentTime(sqlite3_vfs*, double* now) { return realVfs()->xCurrentTime(realVfs(), now); }
int faultGetLastError(sqlite3_vfs*, int size, char* out) { return realVfs()->xGetLastError(realVfs(), size, out); }
int faultCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now) {
  return realVfs()->xCurrentTimeInt64(realVfs(), now);
}

sqlite3_vfs makeVfs(const sqlite3_vfs* real) {
  sqlite3_vfs vfs{};
  // Version 2 adds xCurrentTimeInt64. The system call hooks of version 3 are not forwarded, so
  // they are not announced either.
  vfs.iVersion = 2;
  // SQLite allocates this many bytes per open file: the wrapper, then the real file. Too small a
  // size would let the real file system write past the block.
  vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + real->szOsFile;
  vfs.mxPathname = real->mxPathname;
  vfs.zName = kVfsName;
  vfs.xOpen = faultOpen;
  vfs.xDelete = faultDelete;
  vfs.xAccess = faultAccess;
  vfs.xFullPathname = faultFullPathname;
  vfs.xDlOpen = faultDlOpen;
  vfs.xDlError = faultDlError;
  vfs.xDlSym = faultDlSym;
  vfs.xDlClose = faultDlClose;
  vfs.xRandomness = faultRandomness;
  vfs.xSleep = faultSleep;
  vfs.xCurrentTime = faultCurrentTime;
  vfs.xGetLastError = faultGetLastError;
  // When the real file system lacks this function, null makes SQLite fall back to xCurrentTime.
  vfs.xCurrentTimeInt64 = real->iVersion >= 2 && real->xCurrentTimeInt64 ? faultCurrentTimeInt64 : nullptr;
  return vfs;
}

}  // namespace

void KeychainFaults::failNthWrite(int n) { plan().failNth(n); }
void KeychainFaults::failEveryWrite() { plan().failEvery(); }
void KeychainFaults::reset() { plan().reset(); }
int KeychainFaults::writeCount() { return plan().count(); }

const char* KeychainFaults::vfsName() {
  // Registered once, on first use; SQLite keeps the pointer for the process's
  // life. Without it (no default file system) SQLite's own default is used.
  static const bool registered = [] {
    if (!realVfs()) return false;
    static sqlite3_vfs vfs = makeVfs(realVfs());
    // The 0 keeps the default file system as it is, so other databases in the process are
    // unaffected unless they ask for this one by name.
    return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
  }();
  return registered ? kVfsName : nullptr;
}

}  // namespace plat
