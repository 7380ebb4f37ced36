// Helpers for the Scheme-like interpreter's tests: a session that reads, evaluates and prints texts on one global
// environment, and a check that runs code in a child process and expects the interpreter's fatal end.
#pragma once

#include "interp/Scheme.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

class SchemeSession
{
public:
    SchemeSession() { scheme::installBuiltins (global); }

    // The printed value of the first expression of text.
    std::string run (const std::string& text)
    {
        return scheme::cellToText (scheme::evaluate (scheme::parseText (text.c_str()), &global));
    }

    scheme::Environment global;
};

// Runs statement in a child process and expects exactly message on its standard output and exit code 1. The
// child sends its standard output to standard error, which is what a death test reads.
#define EXPECT_SCHEME_FATAL(statement, message)                                                                        \
    EXPECT_EXIT (                                                                                                      \
        {                                                                                                              \
            ::dup2 (2, 1);                                                                                             \
            statement;                                                                                                 \
        },                                                                                                             \
        ::testing::ExitedWithCode (1), ::testing::StrEq (message))
