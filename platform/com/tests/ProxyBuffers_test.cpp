// The proxy side of a call borrows its message buffers from the channel and gives them back, so a
// large array reuses the memory of the call before.

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "helpers/TestObjects.h"

namespace {

// Answers calls in this process through a Counter's stubs, lending buffers as a proxy manager does.
class LoopbackChannel final : public com::CallChannel {
public:
    ~LoopbackChannel() { counter_->Release(); }

    // Reads the request header in a fixed order (op, interface id, dispid, kind), finds the
    // matching member in ICounter's table and runs its stub on the held Counter. A short header or
    // an unknown member gives RPC_E_INVALID_DATA before anything is written to the reply.
    HRESULT transact(com::Buffer& request, com::Buffer& reply) override {
        // Records the request's and reply's memory addresses so the test can check them against
        // the buffers given back.
        usedData.insert(request.data());
        com::Reader in(request);
        std::uint8_t op = 0;
        GUID iid{};
        DISPID dispid = 0;
        WORD kind = 0;
        if (!in.value(op) || !in.guid(iid) || !in.value(dispid) || !in.value(kind)) return RPC_E_INVALID_DATA;
        const auto* member = com::findMember(ICounterTable::members, dispid, static_cast<com::Kind>(kind));
        if (!member) return RPC_E_INVALID_DATA;
        com::Writer out(reply);
        // Reserves the leading HRESULT slot so the stub's outputs land after it; the stub's real
        // result overwrites this slot once it is known.
        out.value<HRESULT>(S_OK);
        const HRESULT hr = member->stub(static_cast<ICounter*>(counter_), in, out);
        std::memcpy(reply.data(), &hr, sizeof hr);
        usedData.insert(reply.data());
        return S_OK;
    }
    com::Buffer borrowBuffer() override {
        // An empty Buffer until something has been given back, so the first call cannot reuse
        // memory.
        if (kept_.empty()) return {};
        com::Buffer buffer = std::move(kept_.back());
        kept_.pop_back();
        return buffer;
    }
    void giveBack(com::Buffer buffer) override {
        keptData.insert(buffer.data());
        kept_.push_back(std::move(buffer));
    }

    // Addresses seen in transact and addresses given back; the test compares the two sets across
    // calls.
    std::set<const void*> usedData, keptData;

private:
    Counter* counter_ = new Counter;
    std::vector<com::Buffer> kept_;
};

using ScaleOps = com::MemberOps<ICounter, &ICounter::Scale, com::In<DOUBLE>, com::InOut<VARIANT>>;

TEST(ProxyBuffersTest, TheSecondCallSendsAndReceivesInTheBuffersOfTheFirst) {
    LoopbackChannel channel;
    com::Variant image;
    image->vt = VT_ARRAY | VT_R4;
    // 512 by 512 floats gives 262144 elements, enough that each message buffer is large.
    const SAFEARRAYBOUND bounds[] = {{512, 0}, {512, 0}};
    image->parray = SafeArrayCreate(VT_R4, 2, bounds);
    auto* data = static_cast<float*>(image->parray->pvData);
    data[0] = 1.5f;
    data[512 * 512 - 1] = -3.0f;
    ASSERT_EQ(ScaleOps::proxy(channel, IID_ICounter, com::Kind::method, 5, 2.0, image.get()), S_OK);
    EXPECT_EQ(data[512 * 512 - 1], -6.0f);
    // After one call, exactly two distinct addresses have come back: one for the request and one
    // for the reply.
    ASSERT_EQ(channel.keptData.size(), 2u) << "request and reply are given back";
    const auto firstCall = channel.keptData;
    channel.usedData.clear();
    ASSERT_EQ(ScaleOps::proxy(channel, IID_ICounter, com::Kind::method, 5, 2.0, image.get()), S_OK);
    // Each call scales by 2, so after two calls 1.5 becomes 6 and -3 becomes -12.
    EXPECT_EQ(data[0], 6.0f);
    EXPECT_EQ(data[512 * 512 - 1], -12.0f);
    // The second call must touch only the addresses kept from the first, because the array is the
    // same size.
    EXPECT_EQ(channel.usedData, firstCall) << "no new buffer for a call of the same size";
}

}  // namespace
