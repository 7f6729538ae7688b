// The stand-in extender's co-save: records (type, version, length, body)
// kept in memory, written to and read from a file so that a save outlives
// the process, and the plug-in's co-save callbacks run as the extender runs
// them. A test can make reads come back short and saved handles resolve to
// other handles, or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct CoSaveRecord {
  std::uint32_t type = 0;
  std::uint32_t version = 0;
  std::string body;  // its length is the record's length
  bool operator==(const CoSaveRecord&) const = default;
};

// Little-endian bytes of a 32-bit and a 64-bit integer, for record bodies.
std::string Bytes32(std::uint32_t value);
std::string Bytes64(std::uint64_t value);

class CoSave {
 public:
  static CoSave& Get();

  // Forgets the records, the read position, the read limits and the handle
  // mapping.
  void Clear();

  // The records, as written by OpenCoSaveRecord and WriteCoSaveData (each
  // open starts a new record) or added by a test.
  const std::vector<CoSaveRecord>& Records() const { return records_; }
  void AddRecord(std::uint32_t type, std::uint32_t version, const std::string& body);

  // The next reads give at most these many bytes each, in order (a limit
  // of 0 makes that read fail); later reads give what is asked, up to the
  // end of the record.
  void LimitNextReads(const std::vector<std::uint32_t>& limits);

  // ResolveSavedHandle gives a saved handle back unchanged unless told
  // otherwise here.
  void MapHandle(std::uint64_t saved, std::uint64_t current);
  void DropHandle(std::uint64_t saved);  // no longer resolves

  // The co-save file: false when it cannot be written, or read and
  // understood (the records then stay as they were).
  bool WriteFile(const std::string& path) const;
  bool ReadFile(const std::string& path);

  // Runs the callback the plug-in registered, with the serialization
  // interface, as the extender does: a save starts with no records, a load
  // reads from the first record. False when no such callback is registered.
  bool RunSave();
  bool RunRevert();
  bool RunLoad();
  // A game load: revert, then load.
  bool RunGameLoad() { return RunRevert() && RunLoad(); }

  // Called by the serialization interface.
  bool Open(std::uint32_t type, std::uint32_t version);
  bool Write(const void* buffer, std::uint32_t length);
  bool Next(std::uint32_t* type, std::uint32_t* version, std::uint32_t* length);
  std::uint32_t Read(void* buffer, std::uint32_t length);
  bool Resolve(std::uint64_t saved, std::uint64_t* current) const;

 private:
  CoSave() = default;
  void Rewind();

  std::vector<CoSaveRecord> records_;
  bool writing_ = false;  // a record is open for writing
  std::size_t nextRecord_ = 0;
  bool reading_ = false;  // records_[nextRecord_ - 1] is being read
  std::size_t readOffset_ = 0;
  std::vector<std::uint32_t> readLimits_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> mapped_;
  std::vector<std::uint64_t> dropped_;
};

}  // namespace sim
