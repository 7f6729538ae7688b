// The stand-in's co-save and the record I/O of its serialization interface.
#include "sim/extender/cosave_store.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "sim/extender/extender.h"

namespace sim {
namespace {

// The file: a magic word, the number of records, then each record's type,
// version, length and body; all integers 32-bit little-endian.
constexpr char kFileMagic[4] = {'S', 'C', 'O', 'S'};

// Low byte first, whatever the host's order: 0x01020304 is written as 04 03 02 01.
void Put32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// On failure neither the position nor the value changes. The subtraction cannot wrap, because
// callers never move the position past the end.
bool Get32(const std::string& in, std::size_t& at, std::uint32_t& value) {
  if (in.size() - at < 4) return false;
  value = 0;
  // The cast to an unsigned byte stops a char such as 0xFF from being sign-extended over the
  // higher bytes.
  for (int i = 0; i < 4; ++i) value |= std::uint32_t{static_cast<std::uint8_t>(in[at + i])} << (8 * i);
  at += 4;
  return true;
}

// False means only that no callback is registered under that name; the callback itself reports
// nothing back.
bool RunCallback(const char* what) {
  Extender& extender = Extender::Get();
  CoSaveCallbackFn callback = extender.CoSaveCallback(what);
  if (!callback) return false;
  callback(extender.SerializationRecord());
  return true;
}

}  // namespace

std::string Bytes32(std::uint32_t value) {
  std::string out;
  Put32(out, value);
  return out;
}

// Low half first, so the eight bytes together are little-endian too.
std::string Bytes64(std::uint64_t value) {
  return Bytes32(static_cast<std::uint32_t>(value)) + Bytes32(static_cast<std::uint32_t>(value >> 32));
}

CoSave& CoSave::Get() {
  static CoSave cosave;
  return cosave;
}

void CoSave::Clear() {
  records_.clear();
  writing_ = false;
  Rewind();
  readLimits_.clear();
  mapped_.clear();
  dropped_.clear();
}

// Returns to before the first record, where Read gives 0 until Next is called. Records, read
// limits and handle mappings stay.
void CoSave::Rewind() {
  nextRecord_ = 0;
  reading_ = false;
  readOffset_ = 0;
}

void CoSave::AddRecord(std::uint32_t type, std::uint32_t version, const std::string& body) {
  records_.push_back({type, version, body});
}

// Replaces any limits not yet used; each Read then takes one from the front.
void CoSave::LimitNextReads(const std::vector<std::uint32_t>& limits) { readLimits_ = limits; }

void CoSave::MapHandle(std::uint64_t saved, std::uint64_t current) { mapped_.emplace_back(saved, current); }
void CoSave::DropHandle(std::uint64_t saved) { dropped_.push_back(saved); }

bool CoSave::WriteFile(const std::string& path) const {
  std::string bytes(kFileMagic, sizeof kFileMagic);
  Put32(bytes, static_cast<std::uint32_t>(records_.size()));
  for (const CoSaveRecord& r : records_) {
    Put32(bytes, r.type);
    Put32(bytes, r.version);
    Put32(bytes, static_cast<std::uint32_t>(r.body.size()));
    bytes += r.body;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The flush brings out errors still waiting in the buffer; a file that could not be opened also
  // ends up as false here.
  return static_cast<bool>(out.flush());
}

bool CoSave::ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (bytes.size() < sizeof kFileMagic || std::memcmp(bytes.data(), kFileMagic, sizeof kFileMagic) != 0) return false;
  std::size_t at = sizeof kFileMagic;
  std::uint32_t count = 0;
  if (!Get32(bytes, at, count)) return false;
  // Parsed into a local list, so a file refused halfway leaves the current records and read
  // position as they were.
  std::vector<CoSaveRecord> records;
  for (std::uint32_t i = 0; i < count; ++i) {
    CoSaveRecord r;
    std::uint32_t length = 0;
    // The length is compared with what is left rather than added to the position, so a huge length
    // cannot overflow the sum.
    if (!Get32(bytes, at, r.type) || !Get32(bytes, at, r.version) || !Get32(bytes, at, length) ||
        bytes.size() - at < length)
      return false;
    r.body = bytes.substr(at, length);
    at += length;
    records.push_back(std::move(r));
  }
  // Bytes after the last record make the file invalid: with a count of 0 it must be exactly 8
  // bytes long.
  if (at != bytes.size()) return false;
  records_ = std::move(records);
  Rewind();
  return true;
}

bool CoSave::RunSave() {
  records_.clear();
  // Cleared before the callback so a Write ahead of the first Open is refused, and again
  // afterwards so a late one is too.
  writing_ = false;
  bool ran = RunCallback("save");
  writing_ = false;
  return ran;
}

bool CoSave::RunRevert() { return RunCallback("revert"); }

bool CoSave::RunLoad() {
  // Rewound on both sides: each load starts at the first record, and no record stays open for
  // reading once the callback is done.
  Rewind();
  bool ran = RunCallback("load");
  Rewind();
  return ran;
}

bool CoSave::Open(std::uint32_t type, std::uint32_t version) {
  // The new record is the last in the list, which is where Write appends until the next Open.
  records_.push_back({type, version, {}});
  writing_ = true;
  return true;
}

bool CoSave::Write(const void* buffer, std::uint32_t length) {
  if (!writing_ || (length && !buffer)) return false;
  records_.back().body.append(static_cast<const char*>(buffer), length);
  return true;
}

// Moves to the next record; what was not read of the last one is skipped.
bool CoSave::Next(std::uint32_t* type, std::uint32_t* version, std::uint32_t* length) {
  // Stays false when the records run out, so a Read after the last record gives 0 instead of
  // repeating it.
  reading_ = false;
  if (nextRecord_ >= records_.size()) return false;
  // The index moves on at once, so the record being read is the one at nextRecord_ - 1, as Read
  // expects.
  const CoSaveRecord& r = records_[nextRecord_++];
  reading_ = true;
  readOffset_ = 0;
  if (type) *type = r.type;
  if (version) *version = r.version;
  if (length) *length = static_cast<std::uint32_t>(r.body.size());
  return true;
}

std::uint32_t CoSave::Read(void* buffer, std::uint32_t length) {
  if (!reading_ || !buffer) return 0;
  const std::string& body = records_[nextRecord_ - 1].body;
  // A read past the end is cut short: with 10 bytes in the body and 8 read, a request for 4 gives
  // 2.
  std::size_t give = std::min<std::size_t>(length, body.size() - readOffset_);
  // A limit can only lower the amount, and is used up even when the body had less to give. With a
  // 10-byte body and one limit of 3, two requests for 8 give 3 and then 7.
  if (!readLimits_.empty()) {
    give = std::min<std::size_t>(give, readLimits_.front());
    readLimits_.erase(readLimits_.begin());
  }
  std::memcpy(buffer, body.data() + readOffset_, give);
  readOffset_ += give;
  return static_cast<std::uint32_t>(give);
}

bool CoSave::Resolve(std::uint64_t saved, std::uint64_t* current) const {
  // A dropped handle fails even if it is also mapped, and the output is left unwritten.
  if (!current || std::find(dropped_.begin(), dropped_.end(), saved) != dropped_.end()) return false;
  *current = saved;
  // Runs through the whole list, so the latest mapping of a handle wins; one with no mapping
  // resolves to itself.
  for (const auto& [from, to] : mapped_)
    if (from == saved) *current = to;
  return true;
}

// The serialization interface's record I/O.
namespace cosave {
// Plain __cdecl functions, since the interface takes no member functions; they all work on the one
// CoSave that Get returns.
bool __cdecl OpenRecord(std::uint32_t type, std::uint32_t version) { return CoSave::Get().Open(type, version); }
bool __cdecl WriteData(const void* buffer, std::uint32_t length) { return CoSave::Get().Write(buffer, length); }
bool __cdecl NextRecord(std::uint32_t* type, std::uint32_t* version, std::uint32_t* length) {
  return CoSave::Get().Next(type, version, length);
}
std::uint32_t __cdecl ReadData(void* buffer, std::uint32_t length) { return CoSave::Get().Read(buffer, length); }
bool __cdecl ResolveHandle(std::uint64_t saved, std::uint64_t* current) {
  return CoSave::Get().Resolve(saved, current);
}
}  // namespace cosave

}  // namespace sim
