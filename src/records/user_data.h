#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"
#include "common/json.h"

namespace kvr {

// Kinds of a connection between two profiles, by ordinal.
enum class TFriendshipType : uint8_t {
  FTFriend = 0,
  FTFollower = 1,
  FTReaction = 2,
  FTComment = 3,
  FTUserentry = 4,
  FTQuote = 5,
  FTPagelikes = 6,
};

// A set of connection kinds in one byte: bit n is the kind with ordinal n.
class TFriendshipTypeFlags {
 public:
  constexpr TFriendshipTypeFlags() = default;
  constexpr TFriendshipTypeFlags(std::initializer_list<TFriendshipType> kinds) {
    for (TFriendshipType kind : kinds) Include(kind);
  }
  static constexpr TFriendshipTypeFlags FromByte(uint8_t bits) {
    TFriendshipTypeFlags flags;
    flags.FBits = bits;
    return flags;
  }

  constexpr bool Contains(TFriendshipType kind) const {
    return (FBits >> static_cast<unsigned>(kind)) & 1u;
  }
  constexpr void Include(TFriendshipType kind) {
    FBits = static_cast<uint8_t>(FBits | (1u << static_cast<unsigned>(kind)));
  }
  constexpr void Exclude(TFriendshipType kind) {
    FBits = static_cast<uint8_t>(FBits & ~(1u << static_cast<unsigned>(kind)));
  }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr uint8_t Bits() const { return FBits; }
  constexpr bool operator==(const TFriendshipTypeFlags&) const = default;

 private:
  uint8_t FBits = 0;
};

// One detail entry of a profile (a current city, a home town, ...).
struct TSNUserdetails {
  std::string DetailType;
  std::string DetailMainContent;
  std::string DetailSubContent;
  uint32_t Timestamp = 0;  // Unix seconds as stored

  // {"detail_type","main_content","sub_content","time_stamp"}, all strings.
  TJSONObject toJSONObject() const;
};

// One social-network profile.
struct TSNUserData {
  int32_t DBID = 0;
  std::string UserName;
  std::string UserID;        // handle (profile_id_name); names the profile picture
  std::string UserIDNumber;  // the network's account number (profile_id)
  std::string UserURL;
  std::string UserProfilePictureURL;
  int32_t ProfileType = 0;
  std::string ProfileDetails;
  std::shared_ptr<std::vector<uint8_t>> UserProfilePicture;  // not filled by this system
  int32_t EdgeCount = 0;
  int32_t WrittenFriendCount = 0;
  int32_t Community = 0;
  std::string CommunityColor;
  int32_t PosX = 0;
  int32_t PosY = 0;
  int32_t Size = 0;
  std::string Note;
  std::array<bool, 5> FlagArray{};  // flags 1..5 at indexes 0..4
  std::string FlagStringSpare;      // a second flag text, not filled or read
  std::shared_ptr<std::vector<TSNUserdetails>> AccountDetails;  // shared, never owned here
  std::string FlagString;
  bool FriendsLoaded = false;
  std::string User_Hometown;
  std::string User_CurrentCity;
  std::string phone;
  std::string Accesshash;
  bool GUI_Checked = false;
  uint32_t GUI_id = 0;
  bool GUI_avatarimage = false;
  TDateTime History_timestamp = 0;
  int32_t Statistic_count = 0;

  // The eight keys "id".."city", every value a string.
  TJSONObject toJSONObject() const;
  // As above plus "path_profilepicture": path (a "\" appended when missing) + filename().
  TJSONObject toJSONObject(std::string_view path) const;
  std::string toJSON() const;
  // Readers never raise: a failure keeps what was read so far.
  void importJSON(std::string_view aJSON);
  void importJSONObject(const TJSONObject& JsonValue);
  void SaveToFile(const std::string& path) const;  // throws EKVRError on file errors
  void LoadFromFile(const std::string& path);      // a missing file changes nothing
  std::string filename() const;                    // UserID + ".jpg"
  std::string profileimage_file() const;
  std::string asUserString() const;
  bool isValid() const;
  bool isEqual(const TSNUserData& aSNUserData) const;
  void clear();
  uint16_t graphID() const;
  std::string createUserID_ReportBuilder() const;
};

using TSNUserArray = std::vector<TSNUserData>;
using TSNUserList = std::vector<TSNUserData>;
using TSNUserdetailsList = std::vector<TSNUserdetails>;

// The comparison of profile lists: UserID, a-z folded to upper case, else by code unit.
int CompareSNUserData(const TSNUserData& a, const TSNUserData& b);
// Index of the first item that compares equal by CompareSNUserData, or -1.
int IndexOfSNUserData(const TSNUserList& list, const TSNUserData& item);

}  // namespace kvr
