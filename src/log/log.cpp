#include "log/log.h"

#include <windows.h>
#include <shlobj.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "log/format.h"

namespace kestrune {
namespace {

constexpr int kDocumentsFolderId = 5;  // the user's personal documents
constexpr const char kLogSuffix[] = "\\My Games\\Skyrim\\SKSE\\Kestrune.log";
constexpr size_t kPathLength = 260;
constexpr size_t kMessageLength = 8192;
constexpr const char kLineEnd[] = "\r\n";
constexpr size_t kLineEndLength = 2;
// Every byte of a message may become four.
constexpr size_t kEscapedLength = 4 * (kMessageLength - 1) + 1;

// How a line reaches the file: the thread that logs it formats it on its own
// stack, with no lock. If no thread is writing, it becomes the writer and
// writes its line at once; else it queues the line. When a write ends, the
// writer takes every line queued meanwhile and writes them, each whole, in
// as few WriteFile calls as they fit (one, as a rule), once; then it hands
// the writer's part to the first line queued after that, if any, or gives
// it up. A thread whose line is queued waits until its line is written, or
// until the part is handed to it. So every line reaches the file whole and
// before LogMessage returns, in the order in which the lines were queued; a
// writer writes at most one batch beyond its own line, and a queued line
// waits for at most the two batches of the writer at work before it is
// written or its thread writes it. (The second batch written by the same
// thread, rather than handed on at once: with four threads logging back to
// back, the 90th percentile of a line fell from about 4.4 to about 3 us.)
struct QueuedLine {
  const char* bytes;  // the text and its CR LF
  size_t length;
  QueuedLine* next;
  std::atomic<long> state;  // kWaiting, kWritten or kWriterNow
};
constexpr long kWaiting = 0;
constexpr long kWritten = 1;
constexpr long kWriterNow = 2;

// Constant-initialised, so that all of it exists before any constructor of
// the library runs.
// A spin lock, held only for the few stores that queue or take lines: a
// lock that puts its waiters to sleep would make each of them wait for the
// system to wake it, many times longer than the hold.
std::atomic<long> g_queueLock{0};
QueuedLine* g_queueHead = nullptr;       // guarded by g_queueLock
QueuedLine* g_queueTail = nullptr;       // guarded by g_queueLock
bool g_writerActive = false;             // guarded by g_queueLock
std::atomic<HANDLE> g_logFile{nullptr};  // set once, by OpenLog

// A wait is as a rule short: spun at first, then with the time slice given
// away, and after that a millisecond at a time (a writer may be held by the
// disk, a lock holder by the scheduler).
constexpr unsigned kSpins = 1000;
constexpr unsigned kYields = 10000;

void Pause(unsigned& tries) {
  if (tries < kSpins)
    __builtin_ia32_pause();
  else
    Sleep(tries < kSpins + kYields ? 0 : 1);
  if (tries <= kSpins + kYields) ++tries;
}

bool TryLockQueue() { return g_queueLock.exchange(1, std::memory_order_acquire) == 0; }
void LockQueue() {
  unsigned tries = 0;
  while (!TryLockQueue())
    while (g_queueLock.load(std::memory_order_relaxed) != 0) Pause(tries);
}
void UnlockQueue() { g_queueLock.store(0, std::memory_order_release); }

// The writer's own (only the writer touches them).
constexpr size_t kBatchLength = 2 * (kEscapedLength + kLineEndLength);
char g_batch[kBatchLength];
// The standard-output copy, kept until it is full, and flushed at process
// end; at once while there is no file, when it is the only copy.
constexpr size_t kCopyLength = 16384;
char g_copy[kCopyLength];
size_t g_copyLength = 0;
std::atomic<bool> g_copyAtOnce{false};  // set when the process ends

void FlushCopy() {
  if (g_copyLength == 0) return;
  std::fwrite(g_copy, 1, g_copyLength, stdout);
  std::fflush(stdout);
  g_copyLength = 0;
}

// The text and a line feed, which the C run-time's text-mode standard
// output writes as CR LF, as it always did.
void CopyLine(const char* text, size_t length) {
  if (g_copyLength + length + 1 > kCopyLength) {
    FlushCopy();
    if (length + 1 > kCopyLength) {
      std::fwrite(text, 1, length, stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
      return;
    }
  }
  std::memcpy(g_copy + g_copyLength, text, length);
  g_copy[g_copyLength + length] = '\n';
  g_copyLength += length + 1;
}

bool WriteBytes(HANDLE file, const char* bytes, size_t length) {
  DWORD written = 0;
  return WriteFile(file, bytes, static_cast<DWORD>(length), &written, nullptr) && written == length;
}

// Writes the lines from `first` on, then marks each written. True when the
// file took them all.
bool WriteBatch(QueuedLine* first) {
  HANDLE file = g_logFile.load(std::memory_order_acquire);
  bool whole = file != nullptr;
  if (file) {
    if (!first->next) {
      whole = WriteBytes(file, first->bytes, first->length);
    } else {
      size_t used = 0;
      for (QueuedLine* line = first; line; line = line->next) {
        if (used + line->length > kBatchLength) {
          whole = WriteBytes(file, g_batch, used) && whole;
          used = 0;
        }
        std::memcpy(g_batch + used, line->bytes, line->length);
        used += line->length;
      }
      whole = WriteBytes(file, g_batch, used) && whole;
    }
  }
  for (QueuedLine* line = first; line; line = line->next) CopyLine(line->bytes, line->length - kLineEndLength);
  if (!whole || g_copyAtOnce.load(std::memory_order_acquire)) FlushCopy();
  // The waiting threads own the lines: each may return once marked.
  for (QueuedLine* line = first; line;) {
    QueuedLine* next = line->next;
    line->state.store(kWritten, std::memory_order_release);
    line = next;
  }
  return whole;
}

// Writes the batch and the lines queued meanwhile, then passes the writer's
// part to the first line queued after that, or gives it up.
void WriteAndPassOn(QueuedLine* batch) {
  for (bool second = false;; second = true) {
    WriteBatch(batch);
    LockQueue();
    QueuedLine* next = g_queueHead;
    if (next && !second) {
      batch = next;
      g_queueHead = g_queueTail = nullptr;
      UnlockQueue();
      continue;
    }
    if (!next) g_writerActive = false;
    UnlockQueue();
    if (next) next->state.store(kWriterNow, std::memory_order_release);
    return;
  }
}

long AwaitTurn(QueuedLine& line) {
  unsigned tries = 0;
  long state;
  while ((state = line.state.load(std::memory_order_acquire)) == kWaiting) Pause(tries);
  return state;
}

// Writes one line (the text and its CR LF) to the file and the copy. With no
// writer at work the line is written at once, as a batch of its own; else it
// is queued.
void SubmitLine(const char* bytes, size_t length) {
  QueuedLine line{bytes, length, nullptr, kWaiting};
  LockQueue();
  if (!g_writerActive) {
    g_writerActive = true;
    UnlockQueue();
    return WriteAndPassOn(&line);
  }
  if (g_queueTail)
    g_queueTail->next = &line;
  else
    g_queueHead = &line;
  g_queueTail = &line;
  UnlockQueue();
  if (AwaitTurn(line) == kWritten) return;
  // The writer's part, handed on: this line is the first of the queue.
  LockQueue();
  QueuedLine* batch = g_queueHead;
  g_queueHead = g_queueTail = nullptr;
  UnlockQueue();
  WriteAndPassOn(batch);
}

// Control bytes other than TAB, and DEL. Texts from scripts, skeleton nodes,
// mod names and list files may hold any of them; written as they are, a
// line feed or carriage return would start a line of its own, which could
// pass for one of the plug-in's.
bool NeedsEscape(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

// The text with every such byte written as "\xNN" (two upper-case hex
// digits), and its line end. Only a text that holds such a byte comes here.
// A short line is escaped on the stack; a longer one takes a block of its
// exact size from the heap, so that no thread needs the 32 KiB a full line
// of control bytes could take. Without memory the line is escaped as far as
// the stack's buffer holds: cut, but still one whole line.
constexpr size_t kEscapedOnStack = 2048;

void Escape(const char* text, size_t length, char* escaped, size_t capacity) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  size_t out = 0;
  for (size_t i = 0; i < length; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    size_t need = NeedsEscape(c) ? 4 : 1;
    if (out + need + kLineEndLength > capacity) break;
    if (need == 4) {
      escaped[out++] = '\\';
      escaped[out++] = 'x';
      escaped[out++] = kHex[c >> 4];
      escaped[out++] = kHex[c & 0xF];
    } else {
      escaped[out++] = static_cast<char>(c);
    }
  }
  std::memcpy(escaped + out, kLineEnd, kLineEndLength);
  SubmitLine(escaped, out + kLineEndLength);
}

// `escapes` bytes of the text need escaping (at least one).
__attribute__((noinline)) void SubmitEscaped(const char* text, size_t length, size_t escapes) {
  size_t size = length + 3 * escapes + kLineEndLength;
  char onStack[kEscapedOnStack];
  if (size <= sizeof onStack) return Escape(text, length, onStack, sizeof onStack);
  std::unique_ptr<char[]> block(new (std::nothrow) char[size]);
  if (block) return Escape(text, length, block.get(), size);
  Escape(text, length, onStack, sizeof onStack);
}

// How many bytes of the text need escaping.
size_t CountEscapes(const char* text, size_t length) {
  size_t escapes = 0;
  for (size_t i = 0; i < length; ++i) escapes += NeedsEscape(static_cast<unsigned char>(text[i]));
  return escapes;
}

// `line` holds the text (length bytes) and room for the line end after it;
// `control` is false when the text holds no byte below 0x20 and no DEL
// (found while the text was made: looked at again, bytes that were just
// written one at a time would be read at the speed of the stores).
void WriteLine(char* line, size_t length, bool control) {
  if (control)
    if (size_t escapes = CountEscapes(line, length)) return SubmitEscaped(line, length, escapes);
  std::memcpy(line + length, kLineEnd, kLineEndLength);
  SubmitLine(line, length + kLineEndLength);
}

// At the end of the process (the library's static objects are destroyed
// when the DLL is detached or the program exits), the copy still held goes
// out, and every later line's copy at once. Skipped when a writer is busy
// (at process exit, a thread ended in the middle of its write).
struct CopyFlushAtExit {
  constexpr CopyFlushAtExit() = default;
  ~CopyFlushAtExit() {
    if (!TryLockQueue()) return;
    bool busy = g_writerActive;
    if (!busy) {
      g_copyAtOnce.store(true, std::memory_order_release);
      FlushCopy();
    }
    UnlockQueue();
  }
};
constinit CopyFlushAtExit g_copyFlushAtExit;

HANDLE OpenShared(const char* path) {
  // Replaces an earlier file; others may read it while it is open, not
  // write it.
  HANDLE file =
      CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

}  // namespace

void CreateFoldersOnPath(const char* path) {
  char prefix[kPathLength];
  size_t length = std::strlen(path);
  if (length >= kPathLength) return;
  for (size_t i = 0; i < length; ++i) {
    if (path[i] != '\\' && path[i] != '/') continue;
    std::memcpy(prefix, path, i);
    prefix[i] = '\0';
    if (i > 0) CreateDirectoryA(prefix, nullptr);
  }
}

void OpenLog() {
  char path[kPathLength];
  HRESULT result = SHGetFolderPathA(nullptr, kDocumentsFolderId, nullptr, SHGFP_TYPE_CURRENT, path);
  if (FAILED(result)) {
    LogMessage("SHGetFolderPath %08X failed (result = %08X lasterr = %08X)", kDocumentsFolderId,
               static_cast<unsigned>(result), static_cast<unsigned>(GetLastError()));
    return;
  }
  size_t folderLength = std::strlen(path);
  // The name with a digit appended must fit as well.
  if (folderLength + sizeof(kLogSuffix) + 1 > kPathLength) return;
  std::memcpy(path + folderLength, kLogSuffix, sizeof(kLogSuffix));
  CreateFoldersOnPath(path);

  HANDLE file = OpenShared(path);
  size_t nameLength = std::strlen(path);
  for (char digit = '0'; !file && digit <= '4'; ++digit) {
    path[nameLength] = digit;
    path[nameLength + 1] = '\0';
    file = OpenShared(path);
  }
  g_logFile.store(file, std::memory_order_release);
}

void LogMessage(const char* format, ...) {
  char line[kMessageLength + kLineEndLength];
  va_list args;
  va_start(args, format);
  bool control = false;
  size_t length = FormatLogText(line, kMessageLength, format, args, &control);
  va_end(args);
  WriteLine(line, length, control);
}

static_assert(PreparedLine::kCapacity == kMessageLength + kLineEndLength);

void PreparedLine::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  control_ = false;
  length_ = static_cast<unsigned>(FormatLogText(line_, kMessageLength, format, args, &control_));
  va_end(args);
  formatted_ = true;
}

void PreparedLine::Write() {
  if (formatted_) WriteLine(line_, length_, control_);
  formatted_ = false;
}

void LogText(const char* text) {
  char line[kMessageLength + kLineEndLength];
  size_t length = 0;
  bool control = false;
  if (text)
    for (char c; length < kMessageLength - 1 && (c = text[length]); ++length) {
      line[length] = c;
      control |= IsControlByte(c);
    }
  WriteLine(line, length, control);
}

}  // namespace kestrune
