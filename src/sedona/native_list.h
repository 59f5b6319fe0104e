// Every native of the platform, one row each, in kit id and method id order:
//   X(kit id, method id, kit name, class, method, C++ function, N narrow | W wide)
// The native table and the embedded platform manifest are both generated
// from this list, so an image compiled against the manifest calls exactly
// these functions. Each function is named kit_Class_method.
#pragma once

// Kit 0, method ids 0 to 61. A row has no separator of its own: the macro passed as X adds the
// comma of a table entry or the semicolon of a declaration. N or W tells what the function
// returns, one Cell or an int64_t, and not what it takes: doSetLong and doSetDouble are N, and a
// long or double parameter arrives as two cells that wideParam joins. A new method goes after id
// 61, because a row put in between would shift the later ids, which compiled images call by
// number.
#define SVM_NATIVES_SYS(X)                                                                              \
    X(0, 0, sys, Sys, platformType, sys_Sys_platformType, N)                                            \
    X(0, 1, sys, Sys, copy, sys_Sys_copy, N)                                                            \
    X(0, 2, sys, Sys, malloc, sys_Sys_malloc, N)                                                        \
    X(0, 3, sys, Sys, free, sys_Sys_free, N)                                                            \
    X(0, 4, sys, Sys, intStr, sys_Sys_intStr, N)                                                        \
    X(0, 5, sys, Sys, hexStr, sys_Sys_hexStr, N)                                                        \
    X(0, 6, sys, Sys, longStr, sys_Sys_longStr, N)                                                      \
    X(0, 7, sys, Sys, longHexStr, sys_Sys_longHexStr, N)                                                \
    X(0, 8, sys, Sys, floatStr, sys_Sys_floatStr, N)                                                    \
    X(0, 9, sys, Sys, doubleStr, sys_Sys_doubleStr, N)                                                  \
    X(0, 10, sys, Sys, floatToBits, sys_Sys_floatToBits, N)                                             \
    X(0, 11, sys, Sys, doubleToBits, sys_Sys_doubleToBits, W)                                           \
    X(0, 12, sys, Sys, bitsToFloat, sys_Sys_bitsToFloat, N)                                             \
    X(0, 13, sys, Sys, bitsToDouble, sys_Sys_bitsToDouble, W)                                           \
    X(0, 14, sys, Sys, ticks, sys_Sys_ticks, W)                                                         \
    X(0, 15, sys, Sys, sleep, sys_Sys_sleep, N)                                                         \
    X(0, 16, sys, Sys, compareBytes, sys_Sys_compareBytes, N)                                           \
    X(0, 17, sys, Sys, setBytes, sys_Sys_setBytes, N)                                                   \
    X(0, 18, sys, Sys, andBytes, sys_Sys_andBytes, N)                                                   \
    X(0, 19, sys, Sys, orBytes, sys_Sys_orBytes, N)                                                     \
    X(0, 20, sys, Sys, scodeAddr, sys_Sys_scodeAddr, N)                                                 \
    X(0, 21, sys, Sys, rand, sys_Sys_rand, N)                                                           \
    X(0, 22, sys, Component, invokeVoid, sys_Component_invokeVoid, N)                                   \
    X(0, 23, sys, Component, invokeBool, sys_Component_invokeBool, N)                                   \
    X(0, 24, sys, Component, invokeInt, sys_Component_invokeInt, N)                                     \
    X(0, 25, sys, Component, invokeLong, sys_Component_invokeLong, N)                                   \
    X(0, 26, sys, Component, invokeFloat, sys_Component_invokeFloat, N)                                 \
    X(0, 27, sys, Component, invokeDouble, sys_Component_invokeDouble, N)                               \
    X(0, 28, sys, Component, invokeBuf, sys_Component_invokeBuf, N)                                     \
    X(0, 29, sys, Component, getBool, sys_Component_getBool, N)                                         \
    X(0, 30, sys, Component, getInt, sys_Component_getInt, N)                                           \
    X(0, 31, sys, Component, getLong, sys_Component_getLong, W)                                         \
    X(0, 32, sys, Component, getFloat, sys_Component_getFloat, N)                                       \
    X(0, 33, sys, Component, getDouble, sys_Component_getDouble, W)                                     \
    X(0, 34, sys, Component, getBuf, sys_Component_getBuf, N)                                           \
    X(0, 35, sys, Component, doSetBool, sys_Component_doSetBool, N)                                     \
    X(0, 36, sys, Component, doSetInt, sys_Component_doSetInt, N)                                       \
    X(0, 37, sys, Component, doSetLong, sys_Component_doSetLong, N)                                     \
    X(0, 38, sys, Component, doSetFloat, sys_Component_doSetFloat, N)                                   \
    X(0, 39, sys, Component, doSetDouble, sys_Component_doSetDouble, N)                                 \
    X(0, 40, sys, Type, malloc, sys_Type_malloc, N)                                                     \
    X(0, 41, sys, StdOutStream, doWrite, sys_StdOutStream_doWrite, N)                                   \
    X(0, 42, sys, StdOutStream, doWriteBytes, sys_StdOutStream_doWriteBytes, N)                         \
    X(0, 43, sys, StdOutStream, doFlush, sys_StdOutStream_doFlush, N)                                   \
    X(0, 44, sys, FileStore, doSize, sys_FileStore_doSize, N)                                           \
    X(0, 45, sys, FileStore, doOpen, sys_FileStore_doOpen, N)                                           \
    X(0, 46, sys, FileStore, doRead, sys_FileStore_doRead, N)                                           \
    X(0, 47, sys, FileStore, doReadBytes, sys_FileStore_doReadBytes, N)                                 \
    X(0, 48, sys, FileStore, doWrite, sys_FileStore_doWrite, N)                                         \
    X(0, 49, sys, FileStore, doWriteBytes, sys_FileStore_doWriteBytes, N)                               \
    X(0, 50, sys, FileStore, doTell, sys_FileStore_doTell, N)                                           \
    X(0, 51, sys, FileStore, doSeek, sys_FileStore_doSeek, N)                                           \
    X(0, 52, sys, FileStore, doFlush, sys_FileStore_doFlush, N)                                         \
    X(0, 53, sys, FileStore, doClose, sys_FileStore_doClose, N)                                         \
    X(0, 54, sys, FileStore, rename, sys_FileStore_rename, N)                                           \
    X(0, 55, sys, Test, doMain, sys_Test_doMain, N)                                                     \
    X(0, 56, sys, Str, fromBytes, sys_Str_fromBytes, N)                                                 \
    X(0, 57, sys, PlatformService, doPlatformId, sys_PlatformService_doPlatformId, N)                   \
    X(0, 58, sys, PlatformService, getPlatVersion, sys_PlatformService_getPlatVersion, N)               \
    X(0, 59, sys, PlatformService, getNativeMemAvailable, sys_PlatformService_getNativeMemAvailable, W) \
    X(0, 60, sys, PlatformService, sedonaInput, sys_PlatformService_sedonaInput, N)                     \
    X(0, 61, sys, PlatformService, sedonaOutput, sys_PlatformService_sedonaOutput, N)

// Kit 1 begins where the rows of kit 0 end. With 62 rows before it, makeKit(1) sets first to 62
// and end to 65, so the kit's natives are entries 62 to 64 and its count is 3. The function names
// contain the kit name platWin32, so a changed kit name means renaming the C++ functions too if
// they are to keep the kit_Class_method form.
#define SVM_NATIVES_PLATWIN32(X)                                                                           \
    X(1, 0, platWin32, Win32YieldPlatformService, doYield, platWin32_Win32YieldPlatformService_doYield, N) \
    X(1, 1, platWin32, PlatformManifestServer, getPmSize, platWin32_PlatformManifestServer_getPmSize, N)   \
    X(1, 2, platWin32, PlatformManifestServer, getPmBytes, platWin32_PlatformManifestServer_getPmBytes, N)

// Kit 2 is ordered by method id and not by class: UdpSocket.join is id 16, behind Crypto.sha1 at
// 15, and moving it up to the other UdpSocket rows would renumber what follows. The class is part
// of the function name because method names repeat: close stands at ids 4, 7 and 12, bind at 5 and
// 9. With 17 rows the count is 17, so svmFindNative gives null for method 17.
#define SVM_NATIVES_INET(X)                                                       \
    X(2, 0, inet, TcpSocket, connect, inet_TcpSocket_connect, N)                  \
    X(2, 1, inet, TcpSocket, finishConnect, inet_TcpSocket_finishConnect, N)      \
    X(2, 2, inet, TcpSocket, write, inet_TcpSocket_write, N)                      \
    X(2, 3, inet, TcpSocket, read, inet_TcpSocket_read, N)                        \
    X(2, 4, inet, TcpSocket, close, inet_TcpSocket_close, N)                      \
    X(2, 5, inet, TcpServerSocket, bind, inet_TcpServerSocket_bind, N)            \
    X(2, 6, inet, TcpServerSocket, accept, inet_TcpServerSocket_accept, N)        \
    X(2, 7, inet, TcpServerSocket, close, inet_TcpServerSocket_close, N)          \
    X(2, 8, inet, UdpSocket, open, inet_UdpSocket_open, N)                        \
    X(2, 9, inet, UdpSocket, bind, inet_UdpSocket_bind, N)                        \
    X(2, 10, inet, UdpSocket, send, inet_UdpSocket_send, N)                       \
    X(2, 11, inet, UdpSocket, receive, inet_UdpSocket_receive, N)                 \
    X(2, 12, inet, UdpSocket, close, inet_UdpSocket_close, N)                     \
    X(2, 13, inet, UdpSocket, maxPacketSize, inet_UdpSocket_maxPacketSize, N)     \
    X(2, 14, inet, UdpSocket, idealPacketSize, inet_UdpSocket_idealPacketSize, N) \
    X(2, 15, inet, Crypto, sha1, inet_Crypto_sha1, N)                             \
    X(2, 16, inet, UdpSocket, join, inet_UdpSocket_join, N)

// Kit ids may leave gaps: for 3 to 8 makeKit finds no row and gives an empty kit, which
// svmFindNative answers with null. Method ids may not, so the three here must stay 0, 1 and 2.
// doNow is W and returns an int64_t, while the other two return one Cell. The kind must agree with
// the function's definition, since natives.h declares the function from it and C++ does not allow
// two functions that differ only in return type.
#define SVM_NATIVES_DATETIME(X)                                                                        \
    X(9, 0, datetimeStd, DateTimeServiceStd, doNow, datetimeStd_DateTimeServiceStd_doNow, W)           \
    X(9, 1, datetimeStd, DateTimeServiceStd, doSetClock, datetimeStd_DateTimeServiceStd_doSetClock, N) \
    X(9, 2, datetimeStd, DateTimeServiceStd, doGetUtcOffset, datetimeStd_DateTimeServiceStd_doGetUtcOffset, N)

// The controller's own kit, one list per class: the classes that are
// placeholders on this platform are generated from theirs.
#define SVM_NATIVES_BREVKIT_ORV(X)                                                                            \
    X(99, 0, Brevkit_Natives, OrvFcn, doPlatformId, Brevkit_Natives_OrvFcn_doPlatformId, N)                   \
    X(99, 1, Brevkit_Natives, OrvFcn, getFreeMem, Brevkit_Natives_OrvFcn_getFreeMem, W)                       \
    X(100, 0, Brevkit_Natives, OrvFcn, idxGet, Brevkit_Natives_OrvFcn_idxGet, N)                              \
    X(100, 1, Brevkit_Natives, OrvFcn, chnRdBool, Brevkit_Natives_OrvFcn_chnRdBool, N)                        \
    X(100, 2, Brevkit_Natives, OrvFcn, chnWrBool, Brevkit_Natives_OrvFcn_chnWrBool, N)                        \
    X(100, 3, Brevkit_Natives, OrvFcn, chnRdFloat, Brevkit_Natives_OrvFcn_chnRdFloat, N)                      \
    X(100, 4, Brevkit_Natives, OrvFcn, chnWrFloat, Brevkit_Natives_OrvFcn_chnWrFloat, N)                      \
    X(100, 5, Brevkit_Natives, OrvFcn, chnRdPropI, Brevkit_Natives_OrvFcn_chnRdPropI, N)                      \
    X(100, 6, Brevkit_Natives, OrvFcn, chnWrPropI, Brevkit_Natives_OrvFcn_chnWrPropI, N)                      \
    X(100, 7, Brevkit_Natives, OrvFcn, chnWrPropF, Brevkit_Natives_OrvFcn_chnWrPropF, N)                      \
    X(100, 8, Brevkit_Natives, OrvFcn, onlineGet, Brevkit_Natives_OrvFcn_onlineGet, N)                        \
    X(100, 9, Brevkit_Natives, OrvFcn, setWireSheetCtl, Brevkit_Natives_OrvFcn_setWireSheetCtl, N)            \
    X(100, 10, Brevkit_Natives, OrvFcn, chnChanged, Brevkit_Natives_OrvFcn_chnChanged, N)                     \
    X(100, 11, Brevkit_Natives, OrvFcn, heapOk, Brevkit_Natives_OrvFcn_heapOk, N)                             \
    X(100, 12, Brevkit_Natives, OrvFcn, sramReadInt, Brevkit_Natives_OrvFcn_sramReadInt, N)                   \
    X(100, 13, Brevkit_Natives, OrvFcn, sramWriteInt, Brevkit_Natives_OrvFcn_sramWriteInt, N)                 \
    X(100, 14, Brevkit_Natives, OrvFcn, sramReadFloat, Brevkit_Natives_OrvFcn_sramReadFloat, N)               \
    X(100, 15, Brevkit_Natives, OrvFcn, sramWriteFloat, Brevkit_Natives_OrvFcn_sramWriteFloat, N)             \
    X(100, 16, Brevkit_Natives, OrvFcn, chnWrScl, Brevkit_Natives_OrvFcn_chnWrScl, N)                         \
    X(100, 17, Brevkit_Natives, OrvFcn, setPlaced, Brevkit_Natives_OrvFcn_setPlaced, N)                       \
    X(100, 18, Brevkit_Natives, OrvFcn, setObjData, Brevkit_Natives_OrvFcn_setObjData, N)                     \
    X(100, 19, Brevkit_Natives, OrvFcn, scanTime, Brevkit_Natives_OrvFcn_scanTime, N)                         \
    X(100, 20, Brevkit_Natives, OrvFcn, setComponentCount, Brevkit_Natives_OrvFcn_setComponentCount, N)       \
    X(100, 21, Brevkit_Natives, OrvFcn, getIsOccupied, Brevkit_Natives_OrvFcn_getIsOccupied, N)               \
    X(100, 22, Brevkit_Natives, OrvFcn, getMinutesToOccupied, Brevkit_Natives_OrvFcn_getMinutesToOccupied, N) \
    X(100, 23, Brevkit_Natives, OrvFcn, getIsDaytime, Brevkit_Natives_OrvFcn_getIsDaytime, N)                 \
    X(100, 24, Brevkit_Natives, OrvFcn, getMinutesToSunrise, Brevkit_Natives_OrvFcn_getMinutesToSunrise, N)   \
    X(100, 25, Brevkit_Natives, OrvFcn, getMinutesToSunset, Brevkit_Natives_OrvFcn_getMinutesToSunset, N)

// Kit 101. heapOk and setPlaced are also methods of OrvFcn, and both classes have the kit name
// Brevkit_Natives, so only the class part keeps the C++ functions apart. The kit id is not in the
// name: two rows with the same class and method under different kit ids would share one function.
// A call tells them apart by number, heapOk being (101, 2) here and (100, 11) there.
#define SVM_NATIVES_BREVKIT_WEB(X)                                                               \
    X(101, 0, Brevkit_Natives, WebFcn, wcRead, Brevkit_Natives_WebFcn_wcRead, N)                 \
    X(101, 1, Brevkit_Natives, WebFcn, wcWrite, Brevkit_Natives_WebFcn_wcWrite, N)               \
    X(101, 2, Brevkit_Natives, WebFcn, heapOk, Brevkit_Natives_WebFcn_heapOk, N)                 \
    X(101, 3, Brevkit_Natives, WebFcn, getWcOutputCfg, Brevkit_Natives_WebFcn_getWcOutputCfg, N) \
    X(101, 4, Brevkit_Natives, WebFcn, getWcMinValue, Brevkit_Natives_WebFcn_getWcMinValue, N)   \
    X(101, 5, Brevkit_Natives, WebFcn, getWcMaxValue, Brevkit_Natives_WebFcn_getWcMaxValue, N)   \
    X(101, 6, Brevkit_Natives, WebFcn, setWcOutputCfg, Brevkit_Natives_WebFcn_setWcOutputCfg, N) \
    X(101, 7, Brevkit_Natives, WebFcn, setWcMinValue, Brevkit_Natives_WebFcn_setWcMinValue, N)   \
    X(101, 8, Brevkit_Natives, WebFcn, setWcMaxValue, Brevkit_Natives_WebFcn_setWcMaxValue, N)   \
    X(101, 9, Brevkit_Natives, WebFcn, setPlaced, Brevkit_Natives_WebFcn_setPlaced, N)

// Kit 102, eight rows that return one Cell, which can hold an integer, an address or a float; the
// row does not say which. Nor does it state how many parameters there are or their types. The
// function gets just a pointer to its first cell, so the C++ compiler cannot notice when a
// function and its caller disagree, and a changed parameter has to be changed on both sides.
#define SVM_NATIVES_BREVKIT_NETV(X)                                                            \
    X(102, 0, Brevkit_Natives, NetvFcn, getStatus, Brevkit_Natives_NetvFcn_getStatus, N)       \
    X(102, 1, Brevkit_Natives, NetvFcn, getValue, Brevkit_Natives_NetvFcn_getValue, N)         \
    X(102, 2, Brevkit_Natives, NetvFcn, setValue, Brevkit_Natives_NetvFcn_setValue, N)         \
    X(102, 3, Brevkit_Natives, NetvFcn, relinquish, Brevkit_Natives_NetvFcn_relinquish, N)     \
    X(102, 4, Brevkit_Natives, NetvFcn, validServer, Brevkit_Natives_NetvFcn_validServer, N)   \
    X(102, 5, Brevkit_Natives, NetvFcn, addComponent, Brevkit_Natives_NetvFcn_addComponent, N) \
    X(102, 6, Brevkit_Natives, NetvFcn, delComponent, Brevkit_Natives_NetvFcn_delComponent, N) \
    X(102, 7, Brevkit_Natives, NetvFcn, getIntegerValue, Brevkit_Natives_NetvFcn_getIntegerValue, N)

// Kit 103. The kits share the one array kEntries, so the entry behind checkResult is the first of
// kit 104. The count of 3 keeps a call to method 3 from reaching isOccupied: svmFindNative
// compares the id with it before it takes the entry. Removing the last row lowers the count by
// itself; removing validID or sendMessage alone leaves a gap that stops the build.
#define SVM_NATIVES_BREVKIT_EMAIL(X)                                                           \
    X(103, 0, Brevkit_Natives, EmailFcn, validID, Brevkit_Natives_EmailFcn_validID, N)         \
    X(103, 1, Brevkit_Natives, EmailFcn, sendMessage, Brevkit_Natives_EmailFcn_sendMessage, N) \
    X(103, 2, Brevkit_Natives, EmailFcn, checkResult, Brevkit_Natives_EmailFcn_checkResult, N)

// Kit 104. Method numbering starts again at 0 with each kit, and idsArePositions holds the rows to
// it. Before isOccupied comes (103, 2): the kit differs, so the method must be 0 and the kit above
// 103. For minutesToOccupied the kit is the same, so the method must be 0 + 1. Swapping the two
// rows with their ids would therefore not compile.
#define SVM_NATIVES_BREVKIT_SCHED(X)                                                         \
    X(104, 0, Brevkit_Natives, SchedFcn, isOccupied, Brevkit_Natives_SchedFcn_isOccupied, N) \
    X(104, 1, Brevkit_Natives, SchedFcn, minutesToOccupied, Brevkit_Natives_SchedFcn_minutesToOccupied, N)

// Kit 105. getValue and setValue also exist in NetvFcn under other ids: method 1 is setValue here
// and getValue in kit 102, so a method id means something only together with its kit. A row copied
// from another list needs its ids, class and function name changed; with the old function name it
// still compiles, and the call then runs the other kit's function.
#define SVM_NATIVES_BREVKIT_FRAM(X)                                                            \
    X(105, 0, Brevkit_Natives, FramFcn, getValue, Brevkit_Natives_FramFcn_getValue, N)         \
    X(105, 1, Brevkit_Natives, FramFcn, setValue, Brevkit_Natives_FramFcn_setValue, N)         \
    X(105, 2, Brevkit_Natives, FramFcn, getFramValue, Brevkit_Natives_FramFcn_getFramValue, N) \
    X(105, 3, Brevkit_Natives, FramFcn, setFramValue, Brevkit_Natives_FramFcn_setFramValue, N)

// Kit 106. The last row has no backslash, which ends the macro; a row added below it needs one put
// on the line before, or it falls outside the list. A // comment cannot stand between the rows:
// lines are joined before comments are removed, so it would swallow the rest of the list.
#define SVM_NATIVES_BREVKIT_MODV(X)                                                        \
    X(106, 0, Brevkit_Natives, ModvFcn, rdRegister, Brevkit_Natives_ModvFcn_rdRegister, N) \
    X(106, 1, Brevkit_Natives, ModvFcn, wrRegister, Brevkit_Natives_ModvFcn_wrRegister, N)

// Kit 116, the highest id in the list. idsArePositions demands kit ids below kNativeKitCount, so
// that constant has to be at least 117, and a kit with a higher id may need it raised. These are
// also the last rows of kEntries: makeKit(116) stops because end reaches kRows, not because
// another kit follows, which is why its loop tests the row number before reading kIds.
#define SVM_NATIVES_BREVKIT_WALLSET(X)                                                                 \
    X(116, 0, Brevkit_Natives, WallsetFcn, getStatusWS, Brevkit_Natives_WallsetFcn_getStatusWS, N)     \
    X(116, 1, Brevkit_Natives, WallsetFcn, setValueWS, Brevkit_Natives_WallsetFcn_setValueWS, N)       \
    X(116, 2, Brevkit_Natives, WallsetFcn, setSedonaStat, Brevkit_Natives_WallsetFcn_setSedonaStat, N) \
    X(116, 3, Brevkit_Natives, WallsetFcn, setMiscWS, Brevkit_Natives_WallsetFcn_setMiscWS, N)

// Hands X on to each class list, with no comma between them since X supplies the separators. The
// order matters: kit ids must not go down, so OrvFcn with 99 and 100 comes first and WallsetFcn
// with 116 last. A new class list has to be named here at the place its kit id demands; one left
// out gets neither declarations from natives.h nor entries in the native table.
#define SVM_NATIVES_BREVKIT(X)   \
    SVM_NATIVES_BREVKIT_ORV(X)   \
    SVM_NATIVES_BREVKIT_WEB(X)   \
    SVM_NATIVES_BREVKIT_NETV(X)  \
    SVM_NATIVES_BREVKIT_EMAIL(X) \
    SVM_NATIVES_BREVKIT_SCHED(X) \
    SVM_NATIVES_BREVKIT_FRAM(X)  \
    SVM_NATIVES_BREVKIT_MODV(X)  \
    SVM_NATIVES_BREVKIT_WALLSET(X)

// The whole list, kits in ascending id.
#define SVM_NATIVES(X)       \
    SVM_NATIVES_SYS(X)       \
    SVM_NATIVES_PLATWIN32(X) \
    SVM_NATIVES_INET(X)      \
    SVM_NATIVES_DATETIME(X)  \
    SVM_NATIVES_BREVKIT(X)
