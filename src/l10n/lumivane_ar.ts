<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ar" sourcelanguage="en">
<context>
    <name></name>
    <message id="accentColor">
        <source>Accent color</source>
        <translation>لون التمييز</translation>
    </message>
    <message id="add">
        <source>Add</source>
        <translation>إضافة</translation>
    </message>
    <message id="addFolder">
        <source>Add folder</source>
        <translation>إضافة مجلد</translation>
    </message>
    <message id="addMovieOrVideo">
        <source>Add a movie or video</source>
        <translation>إضافة فيلم أو فيديو</translation>
    </message>
    <message id="addSubtitleFile">
        <source>Add file</source>
        <translation>إضافة ملف</translation>
    </message>
    <message id="addTvByIp">
        <source>Add TV by IP</source>
        <translation>إضافة تلفاز عبر IP</translation>
    </message>
    <message id="addTvManually">
        <source>Add a TV manually</source>
        <translation>إضافة تلفاز يدويًا</translation>
    </message>
    <message id="advancedInfo">
        <source>Advanced info</source>
        <translation>معلومات متقدمة</translation>
    </message>
    <message id="appearance">
        <source>Appearance</source>
        <translation>المظهر</translation>
    </message>
    <message id="audioAndSubtitles">
        <source>Audio &amp; Subs</source>
        <translation>الصوت والترجمة</translation>
    </message>
    <message id="audioLanguage">
        <source>Audio language</source>
        <translation>لغة الصوت</translation>
    </message>
    <message id="autoplay">
        <source>Auto-next</source>
        <translation>التالي تلقائيًا</translation>
    </message>
    <message id="autoplayTooltip">
        <source>Automatically play the next video when finished</source>
        <translation>تشغيل الفيديو التالي تلقائيًا عند الانتهاء</translation>
    </message>
    <message id="burnInSubtitlesSubtitle">
        <source>Enable if your TV does not display subtitles on its own.</source>
        <translation>فعّل هذا الخيار إذا كان تلفازك لا يعرض الترجمة بنفسه.</translation>
    </message>
    <message id="burnInSubtitlesTitle">
        <source>Burn subtitles into video</source>
        <translation>دمج الترجمة في الفيديو</translation>
    </message>
    <message id="burnInSubtitlesUnavailable">
        <source>Unavailable with the current FFmpeg build on this device (subtitles already work without this option).</source>
        <translation>غير متاح مع إصدار FFmpeg الحالي على هذا الجهاز (الترجمة تعمل بالفعل دون هذا الخيار).</translation>
    </message>
    <message id="cancel">
        <source>Cancel</source>
        <translation>إلغاء</translation>
    </message>
    <message id="cantSeeTvSubtitle">
        <source>Make sure your TV is turned on and connected to the same Wi-Fi network as this device.</source>
        <translation>تأكد من أن تلفازك قيد التشغيل ومتصل بشبكة Wi-Fi نفسها المتصل بها هذا الجهاز.</translation>
    </message>
    <message id="castStoppedOnTv">
        <source>Stopped on the TV</source>
        <translation>أُوقف التشغيل من التلفاز</translation>
    </message>
    <message id="castTakenOver">
        <source>Another device took over {tvName}</source>
        <translation>تولّى جهاز آخر التحكم في {tvName}</translation>
    </message>
    <message id="chooseVideo">
        <source>Choose a video</source>
        <translation>اختر فيديو</translation>
    </message>
    <message id="clearList">
        <source>Clear list</source>
        <translation>مسح القائمة</translation>
    </message>
    <message id="codecs">
        <source>Codecs</source>
        <translation>برامج الترميز</translation>
    </message>
    <message id="colorAmber">
        <source>Amber</source>
        <translation>كهرماني</translation>
    </message>
    <message id="colorCopper">
        <source>Copper</source>
        <translation>نحاسي</translation>
    </message>
    <message id="colorCoral">
        <source>Coral</source>
        <translation>مرجاني</translation>
    </message>
    <message id="colorCyan">
        <source>Blue</source>
        <translation>أزرق</translation>
    </message>
    <message id="colorMint">
        <source>Mint</source>
        <translation>نعناعي</translation>
    </message>
    <message id="colorViolet">
        <source>Violet</source>
        <translation>بنفسجي</translation>
    </message>
    <message id="compatibilityFallbackBanner">
        <source>Format not supported by this TV — converting automatically, this may take a few seconds…</source>
        <translation>هذا التنسيق غير مدعوم على هذا التلفاز — جارٍ التحويل تلقائيًا، وقد يستغرق ذلك بضع ثوانٍ…</translation>
    </message>
    <message id="compatibilityModeBadge">
        <source>Compatibility mode</source>
        <translation>وضع التوافق</translation>
    </message>
    <message id="connectingToTv">
        <source>Connecting to {tvName}…</source>
        <translation>جارٍ الاتصال بـ {tvName}…</translation>
    </message>
    <message id="conversionAlways">
        <source>Always convert</source>
        <translation>التحويل دائمًا</translation>
    </message>
    <message id="conversionAutomatic">
        <source>Automatic</source>
        <translation>تلقائي</translation>
    </message>
    <message id="conversionNever">
        <source>Send files as they are</source>
        <translation>إرسال الملفات كما هي</translation>
    </message>
    <message id="convertingVideoBanner">
        <source>Adapting video format for your TV, please wait…</source>
        <translation>جارٍ تكييف تنسيق الفيديو مع تلفازك، يُرجى الانتظار…</translation>
    </message>
    <message id="copyAddress">
        <source>Copy address</source>
        <translation>نسخ العنوان</translation>
    </message>
    <message id="dropVideosDesktop">
        <source>Drag and drop your videos here or choose them from your computer.</source>
        <translation>اسحب مقاطع الفيديو وأفلتها هنا أو اخترها من حاسوبك.</translation>
    </message>
    <message id="dropVideosHere">
        <source>Drop your videos here</source>
        <translation>أفلت مقاطع الفيديو هنا</translation>
    </message>
    <message id="enterIp">
        <source>Enter IP</source>
        <translation>أدخل عنوان IP</translation>
    </message>
    <message id="errorAirPlayPinRequired">
        <source>This TV requires an AirPlay pairing code, which is not supported yet.</source>
        <translation>يتطلب هذا التلفاز رمز إقران AirPlay، وهو غير مدعوم بعد.</translation>
    </message>
    <message id="errorFileNotFound">
        <source>The video &quot;{fileName}&quot; could not be found. It may have been moved or deleted.</source>
        <translation>تعذّر العثور على الفيديو &quot;{fileName}&quot;. ربما تم نقله أو حذفه.</translation>
    </message>
    <message id="errorLabel">
        <source>Error</source>
        <translation>خطأ</translation>
    </message>
    <message id="errorLocalNetworkUnavailable">
        <source>Local Wi-Fi connection unavailable. Make sure you are connected to Wi-Fi and try again.</source>
        <translation>اتصال Wi-Fi المحلي غير متاح. تأكد من اتصالك بشبكة Wi-Fi وحاول مرة أخرى.</translation>
    </message>
    <message id="errorNoTvSelected">
        <source>Select your TV above first (or add it by IP).</source>
        <translation>اختر تلفازك أعلاه أولًا (أو أضفه عبر IP).</translation>
    </message>
    <message id="errorNoVideoSelected">
        <source>Add a video to your list first to start playing.</source>
        <translation>أضف فيديو إلى قائمتك أولًا لبدء التشغيل.</translation>
    </message>
    <message id="errorTvRejectedMedia">
        <source>Your TV couldn&apos;t play this video. Make sure both devices are on the same Wi-Fi or try another format.</source>
        <translation>تعذّر على تلفازك تشغيل هذا الفيديو. تأكد من أن الجهازين على شبكة Wi-Fi نفسها أو جرّب تنسيقًا آخر.</translation>
    </message>
    <message id="errorTvTimeout">
        <source>Your TV is taking too long to respond. Make sure it is turned on and try again.</source>
        <translation>يستغرق تلفازك وقتًا طويلًا للاستجابة. تأكد من أنه قيد التشغيل وحاول مرة أخرى.</translation>
    </message>
    <message id="errorTvUnreachable">
        <source>Unable to reach your TV. Make sure it is turned on and connected to the same Wi-Fi.</source>
        <translation>تعذّر الوصول إلى تلفازك. تأكد من أنه قيد التشغيل ومتصل بشبكة Wi-Fi نفسها.</translation>
    </message>
    <message id="errorUnknownPlayback">
        <source>Something went wrong while playing on your TV. Please try again in a moment.</source>
        <translation>حدث خطأ ما أثناء التشغيل على تلفازك. يُرجى المحاولة مرة أخرى بعد قليل.</translation>
    </message>
    <message id="errorVideoPreparationFailed">
        <source>Unable to prepare this video for your TV. The file may be damaged or in an unsupported format.</source>
        <translation>تعذّر تجهيز هذا الفيديو لتلفازك. ربما يكون الملف تالفًا أو بتنسيق غير مدعوم.</translation>
    </message>
    <message id="expandWindow">
        <source>Expand window</source>
        <translation>توسيع النافذة</translation>
    </message>
    <message id="importingVideoBanner">
        <source>Preparing your video, please wait…</source>
        <translation>جارٍ تجهيز الفيديو، يُرجى الانتظار…</translation>
    </message>
    <message id="importingVideoShort">
        <source>Importing…</source>
        <translation>جارٍ الاستيراد…</translation>
    </message>
    <message id="itemFileNotFound">
        <source>File not found</source>
        <translation>الملف غير موجود</translation>
    </message>
    <message id="itemNoVideoStream">
        <source>No video stream</source>
        <translation>لا يوجد مسار فيديو</translation>
    </message>
    <message id="itemNotMediaFile">
        <source>Not a readable media file</source>
        <translation>ليس ملف وسائط قابلاً للقراءة</translation>
    </message>
    <message id="language">
        <source>Language</source>
        <translation>اللغة</translation>
    </message>
    <message id="languageAndSubtitles">
        <source>Audio &amp; Subtitles</source>
        <translation>الصوت والترجمة</translation>
    </message>
    <message id="languageSystem">
        <source>System (default)</source>
        <translation>النظام (افتراضي)</translation>
    </message>
    <message id="legalAndPrivacy">
        <source>Legal &amp; Privacy</source>
        <translation>الشؤون القانونية والخصوصية</translation>
    </message>
    <message id="legalNotice">
        <source>Legal Notice</source>
        <translation>إشعار قانوني</translation>
    </message>
    <message id="localServerWifi">
        <source>Local server (Wi-Fi)</source>
        <translation>الخادم المحلي (Wi-Fi)</translation>
    </message>
    <message id="mediaEngineNotice">
        <source>Media engine: FFmpeg (LGPL v2.1) • OpenH264 (BSD) • libass (ISC).</source>
        <translation>محرك الوسائط: FFmpeg (LGPL v2.1) • OpenH264 (BSD) • libass (ISC).</translation>
    </message>
    <message id="miniWindowMode">
        <source>Mini window mode</source>
        <translation>وضع النافذة المصغّرة</translation>
    </message>
    <message id="myTv">
        <source>My TV</source>
        <translation>تلفازي</translation>
    </message>
    <message id="myVideos">
        <source>My videos</source>
        <translation>مقاطع الفيديو الخاصة بي</translation>
    </message>
    <message id="nextVideo">
        <source>Next video</source>
        <translation>الفيديو التالي</translation>
    </message>
    <message id="noTvDetected">
        <source>No TV detected yet. Make sure it is turned on and on the same Wi-Fi.</source>
        <translation>لم يُعثر على أي تلفاز بعد. تأكد من أنه قيد التشغيل وعلى شبكة Wi-Fi نفسها.</translation>
    </message>
    <message id="noTvSelected">
        <source>No TV selected</source>
        <translation>لم يتم اختيار أي تلفاز</translation>
    </message>
    <message id="noVideoInList">
        <source>No video in list</source>
        <translation>لا يوجد فيديو في القائمة</translation>
    </message>
    <message id="noVideoRecognized">
        <source>No supported video found in this drop.</source>
        <translation>لم يُعثر على فيديو مدعوم بين الملفات المُفلتة.</translation>
    </message>
    <message id="none">
        <source>None</source>
        <translation>لا شيء</translation>
    </message>
    <message id="originalVideoLanguage">
        <source>Original video language</source>
        <translation>اللغة الأصلية للفيديو</translation>
    </message>
    <message id="pausedOnTv">
        <source>Paused on {tvName}</source>
        <translation>متوقف مؤقتًا على {tvName}</translation>
    </message>
    <message id="planForTv">
        <source>Plan for this TV</source>
        <translation>الخطة لهذا التلفاز</translation>
    </message>
    <message id="playbackError">
        <source>Unable to play this video on TV</source>
        <translation>تعذّر تشغيل هذا الفيديو على التلفاز</translation>
    </message>
    <message id="playbackFinished">
        <source>Playback finished</source>
        <translation>انتهى التشغيل</translation>
    </message>
    <message id="playingOnTv">
        <source>Playing on {tvName}</source>
        <translation>قيد التشغيل على {tvName}</translation>
    </message>
    <message id="playlistEnded">
        <source>All the videos in your list have been played.</source>
        <translation>تم تشغيل جميع الفيديوهات في قائمتك.</translation>
    </message>
    <message id="playlistRepaired">
        <source>Your list was repaired: entries that could not be read were left out.</source>
        <translation>تم إصلاح قائمتك: استُبعدت العناصر التي تعذّرت قراءتها.</translation>
    </message>
    <message id="preparingVideo">
        <source>Preparing video on TV…</source>
        <translation>جارٍ تجهيز الفيديو على التلفاز…</translation>
    </message>
    <message id="previousVideo">
        <source>Previous video</source>
        <translation>الفيديو السابق</translation>
    </message>
    <message id="privacyPolicy">
        <source>Privacy Policy</source>
        <translation>سياسة الخصوصية</translation>
    </message>
    <message id="readyToCastOn">
        <source>Ready to cast on {tvName}</source>
        <translation>جاهز للبث على {tvName}</translation>
    </message>
    <message id="remoteControl">
        <source>Remote control</source>
        <translation>جهاز التحكم عن بُعد</translation>
    </message>
    <message id="remove">
        <source>Remove</source>
        <translation>حذف</translation>
    </message>
    <message id="removeFromList">
        <source>Remove from list</source>
        <translation>إزالة من القائمة</translation>
    </message>
    <message id="removeTv">
        <source>Remove TV</source>
        <translation>حذف التلفاز</translation>
    </message>
    <message id="removeTvConfirm">
        <source>Do you want to remove &quot;{tvName}&quot; from your list?</source>
        <translation>هل تريد حذف &quot;{tvName}&quot; من قائمتك؟</translation>
    </message>
    <message id="removeTvTitle">
        <source>Remove this TV?</source>
        <translation>هل تريد حذف هذا التلفاز؟</translation>
    </message>
    <message id="resumedAt">
        <source>Resumed at {time}</source>
        <translation>تم الاستئناف عند {time}</translation>
    </message>
    <message id="scanAgain">
        <source>Scan again</source>
        <translation>البحث مجددًا</translation>
    </message>
    <message id="searchingTv">
        <source>Searching for your TV on Wi-Fi…</source>
        <translation>جارٍ البحث عن تلفازك على شبكة Wi-Fi…</translation>
    </message>
    <message id="selectTvToCast">
        <source>Select your TV above to start playback</source>
        <translation>اختر تلفازك أعلاه لبدء التشغيل</translation>
    </message>
    <message id="selectedTv">
        <source>Selected TV</source>
        <translation>التلفاز المحدد</translation>
    </message>
    <message id="selectedVideo">
        <source>Selected video</source>
        <translation>الفيديو المحدد</translation>
    </message>
    <message id="serverAddressCopied">
        <source>Server address copied.</source>
        <translation>تم نسخ عنوان الخادم.</translation>
    </message>
    <message id="serverRunning">
        <source>Active</source>
        <translation>نشط</translation>
    </message>
    <message id="serverStarting">
        <source>Starting…</source>
        <translation>جارٍ البدء…</translation>
    </message>
    <message id="serverStatus">
        <source>Status</source>
        <translation>الحالة</translation>
    </message>
    <message id="serverStopped">
        <source>Stopped</source>
        <translation>متوقف</translation>
    </message>
    <message id="sizeBytes">
        <source>{size} B</source>
        <translation>{size} بايت</translation>
    </message>
    <message id="sizeGigabytes">
        <source>{size} GB</source>
        <translation>{size} غيغابايت</translation>
    </message>
    <message id="sizeKilobytes">
        <source>{size} KB</source>
        <translation>{size} كيلوبايت</translation>
    </message>
    <message id="sizeMegabytes">
        <source>{size} MB</source>
        <translation>{size} ميغابايت</translation>
    </message>
    <message id="startOver">
        <source>Start over</source>
        <translation>البدء من جديد</translation>
    </message>
    <message id="stopOnTv">
        <source>Stop on TV</source>
        <translation>إيقاف على التلفاز</translation>
    </message>
    <message id="streamingMode">
        <source>Streaming mode</source>
        <translation>وضع البث</translation>
    </message>
    <message id="subtitles">
        <source>Subtitles</source>
        <translation>الترجمة</translation>
    </message>
    <message id="termsOfService">
        <source>Terms of Service</source>
        <translation>شروط الخدمة</translation>
    </message>
    <message id="tvAddedCheckPower">
        <source>TV added (make sure it is turned on).</source>
        <translation>تمت إضافة التلفاز (تأكد من أنه قيد التشغيل).</translation>
    </message>
    <message id="tvAddedReady">
        <source>TV added and ready to cast.</source>
        <translation>تمت إضافة التلفاز وهو جاهز للبث.</translation>
    </message>
    <message id="tvAddressInvalid">
        <source>Enter an IPv4 address, with :port if needed (IPv6 is not supported).</source>
        <translation>أدخل عنوان IPv4، مع :المنفذ عند الحاجة (IPv6 غير مدعوم).</translation>
    </message>
    <message id="tvFoundBody">
        <source>{tvName} is ready: choose it in Lumivane to start casting.</source>
        <translation>{tvName} جاهز: اختره في Lumivane لبدء البث.</translation>
    </message>
    <message id="tvFoundTitle">
        <source>TV found</source>
        <translation>تم العثور على تلفاز</translation>
    </message>
    <message id="tvIpLabel">
        <source>TV IP address (e.g. 192.168.1.5)</source>
        <translation>عنوان IP للتلفاز (مثال: 192.168.1.5)</translation>
    </message>
    <message id="tvNameLabel">
        <source>TV name (e.g. Living Room TV)</source>
        <translation>اسم التلفاز (مثال: تلفاز غرفة المعيشة)</translation>
    </message>
    <message id="tvReady">
        <source>Ready</source>
        <translation>جاهز</translation>
    </message>
    <message id="tvRemoved">
        <source>TV removed.</source>
        <translation>تم حذف التلفاز.</translation>
    </message>
    <message id="tvTypeAirPlay">
        <source>Apple TV / AirPlay</source>
        <translation>Apple TV / AirPlay</translation>
    </message>
    <message id="tvTypeDlna">
        <source>Smart TV (Samsung, LG, Sony…)</source>
        <translation>تلفاز ذكي (Samsung وLG وSony…)</translation>
    </message>
    <message id="tvTypeGoogleCast">
        <source>Android TV / Chromecast</source>
        <translation>Android TV / Chromecast</translation>
    </message>
    <message id="tvTypeLabel">
        <source>TV type</source>
        <translation>نوع التلفاز</translation>
    </message>
    <message id="videoAddedOne">
        <source>Video added to your list.</source>
        <translation>تمت إضافة الفيديو إلى قائمتك.</translation>
    </message>
    <message id="videosAddedMany">
        <source>{count} videos added to your list.</source>
        <translation>تمت إضافة {count} فيديوهات إلى قائمتك.</translation>
    </message>
    <message id="yourTv">
        <source>your TV</source>
        <translation>تلفازك</translation>
    </message>
</context>
</TS>
