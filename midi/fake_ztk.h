// A stand-in Midex driver for tests: a task that owns the public port "ZTK",
// answers every request with configurable results and records what it got.
//
// Who may call: tests, from their own thread (start, stop, the accessors).
#pragma once

#include <cstdint>
#include <vector>

#include "midi/ztk_request.h"

struct FakeZtkRecord {
  uint32_t command;
  std::vector<ZtkEvent> events;  // batch requests only
};

class FakeZtk {
 public:
  // Results the driver gives: status (command 1), batch (2), reset (3).
  FakeZtk(uint32_t status_result, uint32_t batch_result, uint32_t reset_result = 1);
  ~FakeZtk();
  FakeZtk(const FakeZtk&) = delete;
  FakeZtk& operator=(const FakeZtk&) = delete;

  void set_batch_result(uint32_t r);
  std::vector<FakeZtkRecord> records();  // a copy
  // Every event of every batch, in order.
  std::vector<ZtkEvent> events();

 private:
  struct Impl;
  Impl* impl_;
};
