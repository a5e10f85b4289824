// State changes of single filters whose pins fail to start: a failed pause or run leaves the
// filter stopped with none of its pins streaming.
#include <gtest/gtest.h>

#include "platform/dshow/DShow.h"
#include "platform/dshow/tests/RefusingAllocator.h"
#include "platform/dshow/tests/TestFilters.h"
#include "platform/dshow/tests/TwoStreamSource.h"

using namespace testing_support;

namespace {

// A recording renderer whose input pin hands out a refusing allocator.
struct Sink {
    CComPtr<IBaseFilter> filter;
    CRecordingRenderer* renderer = nullptr;
    CRefusingAllocator* allocator = new CRefusingAllocator;
    // Must be declared after `allocator`, from which it is initialised. It holds the reference
    // that keeps the raw pointer valid for the life of the sink, whatever the pins release.
    CComPtr<IMemAllocator> allocatorHeld = static_cast<IMemAllocator*>(allocator);

    Sink() {
        filter = MakeFilter(&renderer);
        // FALSE says that the samples are not read-only.
        renderer->InputPin()->NotifyAllocator(allocatorHeld, FALSE);
    }
    IPin* Input() const { return renderer->InputPin(); }
};

// The state starts as running, so a GetState that wrote nothing could not pass for a stopped
// filter.
FILTER_STATE StateOf(IBaseFilter* filter) {
    FILTER_STATE state = State_Running;
    EXPECT_EQ(filter->GetState(0, &state), S_OK);
    return state;
}

// Breaks a connection at both ends, so the two filters no longer hold each other.
void Disconnect(IPin* output, IPin* input) {
    EXPECT_EQ(output->Disconnect(), S_OK);
    EXPECT_EQ(input->Disconnect(), S_OK);
}

// Counts StartStreaming and StopStreaming.
class CStreamingTransform : public CPassThroughTransform {
public:
    // Succeeds each time, so a failed pause in the test below comes from the pins and not from
    // this step.
    HRESULT StartStreaming() override {
        ++m_starts;
        return S_OK;
    }
    HRESULT StopStreaming() override {
        ++m_stops;
        return S_OK;
    }
    int Starts() const { return m_starts; }
    int Stops() const { return m_stops; }

private:
    int m_starts = 0;
    int m_stops = 0;
};

}  // namespace

TEST(FilterState, PinFailingToStartLeavesTheFilterStoppedWithNoPinStreaming) {
    constexpr HRESULT kThreadFailure = E_ABORT;
    struct Case {
        const char* name;
        bool run;              // Run from stopped rather than Pause
        bool refuseAllocator;  // else the second stream's worker fails to start
        HRESULT expected;
    };
    // The four cases pair each way of starting with each fault. The fault is in the second stream
    // each time, so that the first one has already started and has to be undone.
    for (const Case& c : {Case{"pause, allocator refused", false, true, E_OUTOFMEMORY},
                          Case{"run, allocator refused", true, true, E_OUTOFMEMORY},
                          Case{"pause, worker fails", false, false, kThreadFailure},
                          Case{"run, worker fails", true, false, kThreadFailure}}) {
        SCOPED_TRACE(c.name);
        CTwoStreamSource* source = nullptr;
        CComPtr<IBaseFilter> filter = MakeFilter(&source);
        Sink sinks[2];
        CCountingStream* first = source->Stream(0);
        CCountingStream* second = source->Stream(1);
        // Connected before the fault is set, so the connections themselves succeed and only the
        // start can fail.
        ASSERT_EQ(first->Connect(sinks[0].Input(), nullptr), S_OK);
        ASSERT_EQ(second->Connect(sinks[1].Input(), nullptr), S_OK);
        if (c.refuseAllocator) {
            sinks[1].allocator->Refuse(true);
        } else {
            second->FailThreadStart(kThreadFailure);
        }
        // Both ways must leave the same counts behind, because a run from stopped has to start the
        // pins just as a pause does.
        auto start = [&] { return c.run ? filter->Run(0) : filter->Pause(); };

        EXPECT_EQ(start(), c.expected);
        EXPECT_EQ(StateOf(filter), State_Stopped);
        // The first stream was started and taken back; nothing of the second one is left.
        EXPECT_EQ(first->ActiveCalls(), 1);
        EXPECT_EQ(first->InactiveCalls(), 1);
        EXPECT_FALSE(first->ThreadExists());
        EXPECT_FALSE(sinks[0].allocator->Committed());
        EXPECT_EQ(second->ActiveCalls(), 1);
        // The second stream's failed start is not followed by an Inactive call, so whatever that
        // start had taken must be given back without one; the thread and allocator checks around
        // this line show that it was.
        EXPECT_EQ(second->InactiveCalls(), 0);
        EXPECT_FALSE(second->ThreadExists());
        EXPECT_FALSE(sinks[1].allocator->Committed());

        // Without the fault the same call starts both, and a stop ends both.
        sinks[1].allocator->Refuse(false);
        second->FailThreadStart(S_OK);
        ASSERT_EQ(start(), S_OK);
        EXPECT_EQ(StateOf(filter), c.run ? State_Running : State_Paused);
        // The counts go on from the failed attempt: one start then and one now make 2 for each
        // stream.
        EXPECT_EQ(first->ActiveCalls(), 2);
        EXPECT_EQ(second->ActiveCalls(), 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(source->Stream(i)->ThreadExists());
            EXPECT_TRUE(sinks[i].allocator->Committed());
        }
        ASSERT_EQ(filter->Stop(), S_OK);
        EXPECT_EQ(StateOf(filter), State_Stopped);
        // The first stream was stopped once by the rollback and once here, which makes 2; the
        // second was stopped only here, which makes 1.
        EXPECT_EQ(first->InactiveCalls(), 2);
        EXPECT_EQ(second->InactiveCalls(), 1);
        for (int i = 0; i < 2; ++i) {
            EXPECT_FALSE(source->Stream(i)->ThreadExists());
            EXPECT_FALSE(sinks[i].allocator->Committed());
        }

        Disconnect(first, sinks[0].Input());
        Disconnect(second, sinks[1].Input());
    }
}

TEST(FilterState, TransformFailingToPauseStopsStreamingAgain) {
    CTwoStreamSource* source = nullptr;
    CComPtr<IBaseFilter> sourceFilter = MakeFilter(&source);
    CStreamingTransform* transform = nullptr;
    CComPtr<IBaseFilter> transformFilter = MakeFilter(&transform);
    Sink sink;
    CComPtr<IPin> transformIn = PinOf(transformFilter, PINDIR_INPUT);
    CComPtr<IPin> transformOut = PinOf(transformFilter, PINDIR_OUTPUT);
    // The source only completes the transform's input connection; it is not started in this test,
    // so no samples flow.
    ASSERT_EQ(source->Stream(0)->Connect(transformIn, nullptr), S_OK);
    ASSERT_EQ(transformOut->Connect(sink.Input(), nullptr), S_OK);
    // Refused only now, after connecting, so that it is the pause that meets the failure.
    sink.allocator->Refuse(true);

    EXPECT_EQ(transformFilter->Pause(), E_OUTOFMEMORY);
    EXPECT_EQ(StateOf(transformFilter), State_Stopped);
    // StartStreaming had already run when the pause failed, so one StopStreaming must balance it.
    // Without that, whatever a transform sets up on starting would be set up twice by the next
    // pause.
    EXPECT_EQ(transform->Starts(), 1);
    EXPECT_EQ(transform->Stops(), 1);

    sink.allocator->Refuse(false);
    ASSERT_EQ(transformFilter->Pause(), S_OK);
    EXPECT_TRUE(sink.allocator->Committed());
    // The failed pause does not block a later one: starts and stops go on in pairs, 2 and 2 by the
    // end.
    EXPECT_EQ(transform->Starts(), 2);
    ASSERT_EQ(transformFilter->Stop(), S_OK);
    EXPECT_FALSE(sink.allocator->Committed());
    EXPECT_EQ(transform->Stops(), 2);

    Disconnect(source->Stream(0), transformIn);
    Disconnect(transformOut, sink.Input());
}
