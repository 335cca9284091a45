#pragma once

// Each runs one test class; the result is QTest's count of failures.
int RunApplicationFormsTests(int argc, char** argv);
int RunMainWindowTests(int argc, char** argv);
int RunExportWindowTests(int argc, char** argv);
