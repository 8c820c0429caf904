#pragma once

#include <gtest/gtest.h>

#include "protocol/ServerAddresses.h"
#include "support/FakeTem.h"
#include "talmera4/core/ModuleContext.h"
#include "talmera4/core/TemClient.h"
#include "testsupport/talmera4/SampleModule.h"

// The base of the fixtures of modules that talk to the TEM: a module context whose TEM client reaches a
// fake TEM server on a free port, with a recording log, in a temporary program folder. Modules made as
// members of a derived fixture are built on this context.
class FakeTemFixture : public testing::Test {
protected:
    FakeTemFixture() {
        TemIP.Set("127.0.0.1");
        tem_.CommandPort = fake_.port();
        context_.Tem = &tem_;
        context_.Log = &log_;
    }

    TemporaryHome home_;
    instrument_fakes::FakeTem fake_;
    CTemClient tem_;
    RecordingLog log_;
    ModuleContext context_;
};
