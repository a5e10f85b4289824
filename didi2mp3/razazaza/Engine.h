// CEngine: the music library server's one creatable class. It lives on the thread that
// created it (its hidden window belongs to that thread), keeps the record collection,
// starts the folder indexer, merges its results and hands new tracks to the look-up
// worker, and fires _IEngineEvents to its clients.
#pragma once

#include "didi2mp3/razazaza/ModuleCount.h"
#include "didi2mp3/razazaza/MusicBrainzService.h"
#include "didi2mp3/razazaza/Records.h"
#include "outside/folderindexer/FolderIndexerInterfaces.h"
#include "platform/com/ComObject.h"
#include "platform/com/DispEventSink.h"
#include "platform/com/IConnectionPointContainerImpl.h"
#include "platform/user/Window.h"

inline constexpr DispMember<IEngine> kEngineMembers[] = {
    DispPropPut<&IEngine::put_IndexFolder>(L"IndexFolder", 1),
    DispPropGet<&IEngine::get_IndexFolder>(L"IndexFolder", 1),
    DispPropPut<&IEngine::put_LibraryFilePath>(L"LibraryFilePath", 2),
    DispPropGet<&IEngine::get_LibraryFilePath>(L"LibraryFilePath", 2),
    DispPropGet<&IEngine::get_Records>(L"Records", 3),
};

class CEngine final : public ComObject<ComInterface<IDispatchImpl<IEngine, kEngineMembers>, IID_IEngine, IID_IDispatch>,
                                       ComInterface<IConnectionPointContainerImpl, IID_IConnectionPointContainer>> {
public:
    static constexpr DWORD kNoCookie = 0xFEFEFEFE;
    using FolderIndexerFactory = HRESULT (*)(IFolderIndexer** indexer);

    // A new engine, fully set up (window, indexer, collection, look-up worker), asked for
    // `riid`. The creating thread must pump window messages for the engine to work.
    static HRESULT CreateInstance(REFIID riid, void** object);
    // How the engine makes its folder indexer; null: by default, CoCreateInstance of the
    // registered class FolderIndexer.
    static void SetFolderIndexerFactory(FolderIndexerFactory factory);
    // The look-up policy of engines created from now on.
    static void SetLookupPolicy(const CMusicBrainzService::Policy& policy);

    HRESULT STDMETHODCALLTYPE put_IndexFolder(BSTR folder) override;
    HRESULT STDMETHODCALLTYPE get_IndexFolder(BSTR* folder) override;
    HRESULT STDMETHODCALLTYPE put_LibraryFilePath(BSTR path) override;
    HRESULT STDMETHODCALLTYPE get_LibraryFilePath(BSTR* path) override;
    HRESULT STDMETHODCALLTYPE get_Records(IRecords** records) override;

    // The indexer's events: 3 (finished) posts WM_ENGINE_INDEX_DONE.
    HRESULT OnIndexerFinished();
    static constexpr DispMember<CEngine> kIndexerEvents[] = {
        DispMethod<&CEngine::OnIndexerFinished>(L"OnFinished", 3),
    };

    HWND Window() const { return m_window; }

private:
    friend struct ComObjectMaker;  // made through Create
    CEngine();
    ~CEngine();
    HRESULT FinalConstruct();
    void FinalRelease();  // the destructor's first step, while the object is whole
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnIndexDone();
    LRESULT OnLookupResult();
    HRESULT Fire(DISPID id, const VARIANT* args = nullptr, UINT count = 0);

    razazaza::CModuleObject m_module;
    CConnectionPointImpl m_events{this, DIID__IEngineEvents};
    CDispEventSink<CEngine> m_indexerSink{this, DIID__IFolderIndexerEvents, kIndexerEvents};
    DWORD m_indexerCookie = kNoCookie;
    HWND m_window = nullptr;
    CComPtr<IFolderIndexer> m_indexer;
    CComPtr<CRecords> m_records;
    CComBSTR m_indexFolder;
    CComBSTR m_libraryFilePath;
    CMusicBrainzService m_service;
};
