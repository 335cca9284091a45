#pragma once

// Each runs one test class; the result is QTest's count of failures.
int RunShowMessageTests(int argc, char** argv);
int RunGraphExportTests(int argc, char** argv);
int RunFriendshipSelectorTests(int argc, char** argv);
int RunUserRequestTests(int argc, char** argv);
int RunUserscriptSelectionTests(int argc, char** argv);
