#pragma once

// What the topic files of TDatenbank (datenbank_*.cpp) and the export reader share and
// callers of the public header do not need.

#include <memory>
#include <string_view>

#include "casedb/datenbank.h"
#include "casedb/statement.h"

namespace kvr {

// A statement leased from the connection's cache; returned (reset) when it goes out of scope.
class TDatenbank::TCachedStatement {
 public:
  TCachedStatement(TDatenbank& owner, std::string_view sql);
  ~TCachedStatement() noexcept;
  TCachedStatement(const TCachedStatement&) = delete;
  TCachedStatement& operator=(const TCachedStatement&) = delete;
  TCachedStatement(TCachedStatement&& other) noexcept;
  TStatement* operator->() { return FStatement.get(); }
  TStatement& operator*() { return *FStatement; }

 private:
  TDatenbank* FOwner;
  std::unique_ptr<TStatement> FStatement;
};

}  // namespace kvr
