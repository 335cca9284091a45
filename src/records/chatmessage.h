/*
 * Declares the chat message record: its stored fields, the group and sender users it refers to,
 * and the methods that write it to JSON and read it back, render it as text and derive file names
 * and ids from it.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"
#include "common/json.h"
#include "records/user_data.h"

namespace kvr {

enum class TSNChatmessageType : uint8_t { SNCGroup = 0, SNCUser = 1 };

// One chat message.
struct TSNChatmessage {
  int32_t DBID = 0;
  // Unsigned, though JSON may carry it as signed text; a negative value read in keeps its bit
  // pattern.
  uint64_t UniqueID = 0;
  std::string UniqueIDNetwork;
  TSNUserData Chatgroup;
  TSNUserData SenderUser;
  std::string text;
  TDateTime timestamp = 0;
  std::string videofile;
  std::string imagefile;
  std::string videofileLocal;
  std::string imagefileLocal;
  std::string chatType;
  std::string chat_parent_id;
  std::string chat_url;
  std::string link_url;
  std::string image_url;
  std::string video_url;
  // Neither this field nor GUI_id is written by toJSONObject or read by ReadChatmessageValue.
  bool hasConversation = false;
  uint32_t GUI_id = 0;

  TJSONObject toJSONObject() const;
  std::string toJSON() const;
  void importJSON(std::string_view aJSON);
  std::string toText(bool multiline) const;
  bool isValide() const;
  std::string getImagefile() const;
  std::string getVideofile() const;
  int32_t getUniqueID() const;
  std::string createchatID_ReportBuilder() const;
};

using TSNChatmessageList = std::vector<TSNChatmessage>;

}  // namespace kvr
