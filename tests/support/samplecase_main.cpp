// kvr-samplecase: writes a small case file (database.sqlite, meta.txt and a picture) for the
// demo and for trying the exporter by hand.
#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>
#include <string>

#include "case_fixture.h"

namespace {

// An 8x8 colour gradient as PNG; viewers recognise the format from the data, not the name.
const std::string SamplePicture(
    "\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x08\x00\x00"
    "\x00\x08\x08\x02\x00\x00\x00\x4B\x6D\x29\xDC\x00\x00\x00\x7C\x49\x44\x41\x54\x78\xDA\x0D"
    "\xC9\x21\x01\x44\x21\x14\x00\xB0\x8B\xF3\x43\x60\x68\x80\x9E\xA6\x01\x86\x10\x2F\x04\x86"
    "\x06\x68\x34\x0D\xA8\x73\xCC\xEE\xF7\x39\xD9\xE1\x34\x27\x9C\xE9\x6C\xE7\x3A\xBF\xCF\xCA"
    "\x16\xAB\x59\x61\x4D\x6B\x5B\xD7\x7A\x31\xB2\xC1\x68\x46\x18\xD3\xD8\xC6\x35\x5E\x44\x16"
    "\x44\x13\x21\xA6\xD8\xE2\x8A\x17\x3D\xEB\xF4\xA6\x87\x3E\xF5\xAD\x5F\xFD\x45\xCD\x2A\xB5"
    "\xA9\xA1\x4E\x75\xAB\x57\x7D\x51\xB2\x42\x69\x4A\x28\x53\xD9\xCA\x55\x5E\xA4\x2C\x91\x9A"
    "\x14\xD2\x94\xB6\x74\xA5\x3F\x1F\x94\x56\xE1\x2E\x9D\x0F\xC0\x00\x00\x00\x00\x49\x45\x4E"
    "\x44\xAE\x42\x60\x82",
    181);

// Rows get ids 1 to 3 in insert order, and the friendships link profile 1 to profiles 2 and 3 by
// those ids.
const char* SampleRows = R"sql(
  INSERT INTO RZ_Profiles (profile_id, profile_id_name, name, url, profile_type,
                           friends_loaded, friends_have_to_load) VALUES
    ('100001', 'alice.example', 'Alice Example', 'https://social.example/alice.example', 0, 1, 0),
    ('100002', 'bob.example', 'Bob Example', 'https://social.example/bob.example', 0, 0, 0),
    ('100003', 'carol.example', 'Carol Example', 'https://social.example/carol.example', 0, 0, 0);
  INSERT INTO RZ_Friendship (profile1_id, profile2_id) VALUES (1, 2), (1, 3);
  INSERT INTO RZ_Project (option, text) VALUES
    ('projectname', 'Sample project'), ('examiner', 'Sample examiner'), ('casenr', 'S-0001');
)sql";

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Writes a small sample case file.", "kvr-samplecase"};
  std::string output;
  std::string network = "Facebook";
  app.add_option("OUTPUT", output, "The case file to write (for example sample.SNFN)")->required();
  app.add_option("--network", network, "The product identifier written to meta.txt");
  // CLI11_PARSE returns from main itself on a parse error or a help request.
  CLI11_PARSE(app, argc, argv);
  try {
    // The database is built in a temp folder that is removed when this block ends, after the zip
    // has been written.
    kvr::testing::TTempDir dir;
    const std::string database = dir.str("database.sqlite");
    kvr::testing::CreateBaseCaseDatabase(database);
    kvr::testing::ExecOnDatabase(database, SampleRows);
    // ExecOnDatabase has closed its connection, so the file's bytes are complete when read.
    // meta.txt holds the network option followed by CRLF, and the picture is named after the first
    // profile's profile_id.
    kvr::testing::WriteZip(output, {{"database.sqlite", kvr::testing::ReadFile(database)},
                                    {"meta.txt", network + "\r\n"},
                                    {"100001.jpg", SamplePicture}});
  } catch (const std::exception& e) {
    // Any failure while building or writing prints one message and exits with 1.
    std::cerr << "kvr-samplecase: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
