#pragma once

#include <string>
#include <string_view>

#include "records/user_data.h"

namespace kvr::testing {

// A profile with the three names and a row id; every other field as a new record has it.
inline TSNUserData Profile(std::string_view name, std::string_view id, std::string_view number,
                           int32_t dbid = 1) {
  TSNUserData user;
  user.DBID = dbid;
  user.UserName = name;
  user.UserID = id;
  user.UserIDNumber = number;
  return user;
}

// The profile object such a profile writes, spelled out.
inline std::string ProfileJson(std::string_view name, std::string_view id, std::string_view number,
                               int32_t dbid = 1) {
  return R"({"id":")" + std::to_string(dbid) + R"(","username":")" + std::string(name) +
         R"(","userid1":")" + std::string(id) + R"(","userid2":")" + std::string(number) +
         R"(","userurl":"","usertype":"0","hometown":"","city":""})";
}

}  // namespace kvr::testing
