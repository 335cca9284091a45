// Chat messages, visits and the case bookkeeping of a synthetic case.

#include <algorithm>

#include "tools/case_writer.h"

namespace kvr {

namespace {

constexpr uint32_t ChatKind = 4;

TSNVisitType VisitKind(uint32_t roll, bool hasPostings, bool hasFotos, bool hasChat) {
  switch (roll % 4) {
    case 1:
      return hasPostings ? TSNVisitType::SNVTPosting : TSNVisitType::SNVTVisit;
    case 2:
      return hasFotos ? TSNVisitType::SNVTMedia : TSNVisitType::SNVTVisit;
    case 3:
      return hasChat ? TSNVisitType::SNVTChat : TSNVisitType::SNVTVisit;
    default:
      return TSNVisitType::SNVTVisit;
  }
}

}  // namespace

// A conversation of the profile with a neighbour; the profile is the chat group, so the
// messages are found both by group and by sender. Chat media use all three naming rules.
std::vector<TSNChatmessage> TCaseWriter::WriteChat(int index, const TSNUserData& owner,
                                                   TCaseRandom& random) {
  std::vector<TSNChatmessage> messages;
  if (FOptions.chat <= 0) return messages;
  const TSNUserData partner = FContent.Profile(Neighbour(index, random));
  TDateTime when = TCaseContent::RandomTime(random);
  for (int k = 0; k < FOptions.chat; ++k) {
    TSNChatmessage m;
    m.UniqueID = 4000000000000000000ull + ItemId(ChatKind, FChatCount++);
    m.UniqueIDNetwork = "mid." + HexText(random.Next(), 16);
    m.Chatgroup = owner;
    m.SenderUser = k % 2 == 0 ? owner : partner;
    m.text = TCaseContent::ChatText(random);
    when = IncMinute(when, 1 + random.Below(180));
    m.timestamp = when;
    m.chatType = "CTGroupchat";
    m.chat_parent_id = (k > 0 && random.OneIn(3)) ? messages.back().UniqueIDNetwork : "-1";
    m.chat_url = "https://www.facebook.com/messages/t/" + owner.UserIDNumber;
    if (random.OneIn(6)) m.link_url = "https://www.example.org/artikel?id=" + HexText(k, 4);
    switch (random.Below(8)) {
      case 0:  // stored under the sender's handle and the message id
        m.image_url = TCaseContent::ImageURL(random, false);
        AddMediaFile(m.getImagefile());
        break;
      case 1:  // stored under the group's account and the CRC of the attachment name
        m.imagefile = "image-" + HexText(random.Next(), 8) + ".jpg";
        AddMediaFile(LocalMediaName(owner.UserIDNumber, m.imagefile, ".jpg"));
        break;
      case 2:
        m.video_url = TCaseContent::VideoURL(random);
        m.videofile = m.getVideofile();
        AddMediaFile(m.getVideofile());
        break;
      default:
        break;
    }
    FDb.AddChatmessage(m);
    messages.push_back(std::move(m));
  }
  // Collected once more: the stored message only gets its parent id again.
  if (random.OneIn(2)) FDb.AddChatmessage(messages.back());
  return messages;
}

void TCaseWriter::WriteVisits(int index, const TSNUserData& owner,
                              const std::vector<TSNPostingData>& postings,
                              const std::vector<TSNFotoData>& fotos,
                              const std::vector<TSNChatmessage>& chat, TCaseRandom& random) {
  int64_t when = DateTimeToUnix(TCaseContent::RandomTime(random));
  for (int k = 0; k < FOptions.visits; ++k) {
    TSNVisitData w;
    w.visitorProfile = owner;
    when += 2 * SecondsPerDay + random.Below(SecondsPerDay);
    w.timestamp = UnixToDateTime(when);
    w.latitude = 47.3 + random.Below(7700000) / 1e6;
    w.longitude = 5.9 + random.Below(9100000) / 1e6;
    if (index == 0 && k == 0) {
      w.latitude = 52.5;
      w.longitude = 13.375;
    }
    w.address = TCaseContent::Address(random);
    w.origin = "GPS (EXIF)";
    w.visitType = VisitKind(random.Below(4), !postings.empty(), !fotos.empty(), !chat.empty());
    switch (w.visitType) {
      case TSNVisitType::SNVTVisit:
        w.locationProfile = FContent.Profile(Neighbour(index, random));
        break;
      case TSNVisitType::SNVTPosting:
        w.connectedPosting = postings[random.Below(static_cast<uint32_t>(postings.size()))];
        break;
      case TSNVisitType::SNVTMedia:
        w.connectedMedia = fotos[random.Below(static_cast<uint32_t>(fotos.size()))];
        break;
      case TSNVisitType::SNVTChat:
        w.connectedChatmessage = chat[random.Below(static_cast<uint32_t>(chat.size()))];
        break;
    }
    FDb.AddVisit(w);
  }
}

void TCaseWriter::WriteBookkeeping(const std::string& caseGuid) {
  FDb.SetProjectData("Ermittlung „Nordlicht“", "KHK'in Jürgens-O'Neill", "AZ 123 Js 4567/23",
                     caseGuid);
  FDb.SetOptions_FacerecognitionFile(false);
  FDb.SetFlagname(1, "Verdächtig");
  FDb.SetFlagname(2, "Zeuge \"wichtig\"");
  for (int i = 0; i < FOptions.profiles; ++i) {
    const std::string account = FContent.Account(i);
    if (i % 9 == 0) FDb.SetProfileFlag(account, 1, true);
    if (i % 10 == 3) FDb.SetProfileFlag(account, 2, true);
    if (i % 3 == 0) FDb.SetProfileFriendloaded(account);
  }
  TSNUserArray members;
  for (int i = 0; i < std::min(FOptions.profiles, 5); ++i) {
    TSNUserData member = FContent.Profile(i);
    member.DBID = FDb.GetProfileID(member.UserIDNumber);
    FDb.AddHistoryProfile(member);
    FDb.AddProtocol_UseractionUser(member);
    members.push_back(std::move(member));
  }
  if (!members.empty()) {
    FDb.AddSubnet("Umfeld „" + members.front().UserName + "“", members);
    FDb.AddProtocol_UseractionFriends(members.front());
    FDb.AddProtocol_Friendship(members.front().UserIDNumber, "Freundesliste geladen");
  }
  TReportData report;
  report.config_json = "{\"layout\":\"A4\",\"language\":\"de\"}";
  report.data_json = "{\"title\":\"Bericht \\\"Nordlicht\\\"\",\"items\":[]}";
  FDb.SetReport(report);
}

}  // namespace kvr
