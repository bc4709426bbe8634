<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="hi" sourcelanguage="en">
<context>
    <name></name>
    <message id="accentColor">
        <source>Accent color</source>
        <translation>एक्सेंट रंग</translation>
    </message>
    <message id="add">
        <source>Add</source>
        <translation>जोड़ें</translation>
    </message>
    <message id="addFolder">
        <source>Add folder</source>
        <translation>फ़ोल्डर जोड़ें</translation>
    </message>
    <message id="addMovieOrVideo">
        <source>Add a movie or video</source>
        <translation>फ़िल्म या वीडियो जोड़ें</translation>
    </message>
    <message id="addSubtitleFile">
        <source>Add file</source>
        <translation>फ़ाइल जोड़ें</translation>
    </message>
    <message id="addTvByIp">
        <source>Add TV by IP</source>
        <translation>IP से टीवी जोड़ें</translation>
    </message>
    <message id="addTvManually">
        <source>Add a TV manually</source>
        <translation>टीवी मैन्युअल रूप से जोड़ें</translation>
    </message>
    <message id="advancedInfo">
        <source>Advanced info</source>
        <translation>उन्नत जानकारी</translation>
    </message>
    <message id="appearance">
        <source>Appearance</source>
        <translation>रूप-रंग</translation>
    </message>
    <message id="audioAndSubtitles">
        <source>Audio &amp; Subs</source>
        <translation>ऑडियो और सबटाइटल</translation>
    </message>
    <message id="audioLanguage">
        <source>Audio language</source>
        <translation>ऑडियो भाषा</translation>
    </message>
    <message id="autoplay">
        <source>Auto-next</source>
        <translation>अपने-आप अगला</translation>
    </message>
    <message id="autoplayTooltip">
        <source>Automatically play the next video when finished</source>
        <translation>समाप्त होने पर अगला वीडियो अपने-आप चलाएँ</translation>
    </message>
    <message id="burnInSubtitlesSubtitle">
        <source>Enable if your TV does not display subtitles on its own.</source>
        <translation>अगर आपका टीवी अपने-आप सबटाइटल नहीं दिखाता है, तो इसे चालू करें।</translation>
    </message>
    <message id="burnInSubtitlesTitle">
        <source>Burn subtitles into video</source>
        <translation>सबटाइटल को वीडियो में स्थायी रूप से जोड़ें</translation>
    </message>
    <message id="burnInSubtitlesUnavailable">
        <source>Unavailable with the current FFmpeg build on this device (subtitles already work without this option).</source>
        <translation>इस डिवाइस पर मौजूदा FFmpeg बिल्ड के साथ उपलब्ध नहीं है (सबटाइटल इस विकल्प के बिना भी काम करते हैं)।</translation>
    </message>
    <message id="cancel">
        <source>Cancel</source>
        <translation>रद्द करें</translation>
    </message>
    <message id="cantSeeTvSubtitle">
        <source>Make sure your TV is turned on and connected to the same Wi-Fi network as this device.</source>
        <translation>पक्का करें कि आपका टीवी चालू है और उसी Wi-Fi नेटवर्क से जुड़ा है जिससे यह डिवाइस जुड़ा है।</translation>
    </message>
    <message id="castStoppedOnTv">
        <source>Stopped on the TV</source>
        <translation>टीवी पर रोका गया</translation>
    </message>
    <message id="castTakenOver">
        <source>Another device took over {tvName}</source>
        <translation>किसी दूसरे डिवाइस ने {tvName} का नियंत्रण ले लिया</translation>
    </message>
    <message id="chooseVideo">
        <source>Choose a video</source>
        <translation>वीडियो चुनें</translation>
    </message>
    <message id="clearList">
        <source>Clear list</source>
        <translation>सूची साफ़ करें</translation>
    </message>
    <message id="codecs">
        <source>Codecs</source>
        <translation>कोडेक</translation>
    </message>
    <message id="colorAmber">
        <source>Amber</source>
        <translation>अंबर</translation>
    </message>
    <message id="colorCopper">
        <source>Copper</source>
        <translation>तांबा</translation>
    </message>
    <message id="colorCoral">
        <source>Coral</source>
        <translation>मूंगा</translation>
    </message>
    <message id="colorCyan">
        <source>Blue</source>
        <translation>नीला</translation>
    </message>
    <message id="colorMint">
        <source>Mint</source>
        <translation>पुदीना</translation>
    </message>
    <message id="colorViolet">
        <source>Violet</source>
        <translation>बैंगनी</translation>
    </message>
    <message id="compatibilityFallbackBanner">
        <source>Format not supported by this TV — converting automatically, this may take a few seconds…</source>
        <translation>यह फ़ॉर्मैट इस टीवी पर समर्थित नहीं है — अपने-आप बदला जा रहा है, इसमें कुछ सेकंड लग सकते हैं…</translation>
    </message>
    <message id="compatibilityModeBadge">
        <source>Compatibility mode</source>
        <translation>संगतता मोड</translation>
    </message>
    <message id="connectingToTv">
        <source>Connecting to {tvName}…</source>
        <translation>{tvName} से कनेक्ट हो रहा है…</translation>
    </message>
    <message id="conversionAlways">
        <source>Always convert</source>
        <translation>हमेशा बदलें</translation>
    </message>
    <message id="conversionAutomatic">
        <source>Automatic</source>
        <translation>स्वचालित</translation>
    </message>
    <message id="conversionNever">
        <source>Send files as they are</source>
        <translation>फ़ाइलें जैसी हैं वैसी ही भेजें</translation>
    </message>
    <message id="convertingVideoBanner">
        <source>Adapting video format for your TV, please wait…</source>
        <translation>आपके टीवी के लिए वीडियो फ़ॉर्मैट बदला जा रहा है, कृपया प्रतीक्षा करें…</translation>
    </message>
    <message id="copyAddress">
        <source>Copy address</source>
        <translation>पता कॉपी करें</translation>
    </message>
    <message id="dropVideosDesktop">
        <source>Drag and drop your videos here or choose them from your computer.</source>
        <translation>अपने वीडियो यहाँ खींचकर छोड़ें या उन्हें अपने कंप्यूटर से चुनें।</translation>
    </message>
    <message id="dropVideosHere">
        <source>Drop your videos here</source>
        <translation>अपने वीडियो यहाँ छोड़ें</translation>
    </message>
    <message id="enterIp">
        <source>Enter IP</source>
        <translation>IP दर्ज करें</translation>
    </message>
    <message id="errorAirPlayPinRequired">
        <source>This TV requires an AirPlay pairing code, which is not supported yet.</source>
        <translation>इस टीवी को AirPlay पेयरिंग कोड चाहिए, जो अभी समर्थित नहीं है।</translation>
    </message>
    <message id="errorFileNotFound">
        <source>The video &quot;{fileName}&quot; could not be found. It may have been moved or deleted.</source>
        <translation>वीडियो &quot;{fileName}&quot; नहीं मिला। संभवतः इसे हटा दिया गया है या कहीं और ले जाया गया है।</translation>
    </message>
    <message id="errorLabel">
        <source>Error</source>
        <translation>त्रुटि</translation>
    </message>
    <message id="errorLocalNetworkUnavailable">
        <source>Local Wi-Fi connection unavailable. Make sure you are connected to Wi-Fi and try again.</source>
        <translation>स्थानीय Wi-Fi कनेक्शन उपलब्ध नहीं है। पक्का करें कि आप Wi-Fi से जुड़े हैं और फिर से कोशिश करें।</translation>
    </message>
    <message id="errorNoTvSelected">
        <source>Select your TV above first (or add it by IP).</source>
        <translation>पहले ऊपर अपना टीवी चुनें (या उसे IP से जोड़ें)।</translation>
    </message>
    <message id="errorNoVideoSelected">
        <source>Add a video to your list first to start playing.</source>
        <translation>चलाना शुरू करने के लिए पहले अपनी सूची में कोई वीडियो जोड़ें।</translation>
    </message>
    <message id="errorTvRejectedMedia">
        <source>Your TV couldn&apos;t play this video. Make sure both devices are on the same Wi-Fi or try another format.</source>
        <translation>आपका टीवी यह वीडियो नहीं चला सका। पक्का करें कि दोनों डिवाइस एक ही Wi-Fi पर हैं या कोई दूसरा फ़ॉर्मैट आज़माएँ।</translation>
    </message>
    <message id="errorTvTimeout">
        <source>Your TV is taking too long to respond. Make sure it is turned on and try again.</source>
        <translation>आपका टीवी जवाब देने में बहुत समय ले रहा है। पक्का करें कि वह चालू है और फिर से कोशिश करें।</translation>
    </message>
    <message id="errorTvUnreachable">
        <source>Unable to reach your TV. Make sure it is turned on and connected to the same Wi-Fi.</source>
        <translation>आपके टीवी तक पहुँचा नहीं जा सका। पक्का करें कि वह चालू है और उसी Wi-Fi से जुड़ा है।</translation>
    </message>
    <message id="errorUnknownPlayback">
        <source>Something went wrong while playing on your TV. Please try again in a moment.</source>
        <translation>आपके टीवी पर चलाते समय कुछ गड़बड़ हो गई। कृपया थोड़ी देर में फिर से कोशिश करें।</translation>
    </message>
    <message id="errorVideoPreparationFailed">
        <source>Unable to prepare this video for your TV. The file may be damaged or in an unsupported format.</source>
        <translation>इस वीडियो को आपके टीवी के लिए तैयार नहीं किया जा सका। फ़ाइल खराब हो सकती है या उसका फ़ॉर्मैट समर्थित नहीं है।</translation>
    </message>
    <message id="expandWindow">
        <source>Expand window</source>
        <translation>विंडो बड़ी करें</translation>
    </message>
    <message id="importingVideoBanner">
        <source>Preparing your video, please wait…</source>
        <translation>आपका वीडियो तैयार किया जा रहा है, कृपया प्रतीक्षा करें…</translation>
    </message>
    <message id="importingVideoShort">
        <source>Importing…</source>
        <translation>इंपोर्ट हो रहा है…</translation>
    </message>
    <message id="itemFileNotFound">
        <source>File not found</source>
        <translation>फ़ाइल नहीं मिली</translation>
    </message>
    <message id="itemNoVideoStream">
        <source>No video stream</source>
        <translation>कोई वीडियो स्ट्रीम नहीं</translation>
    </message>
    <message id="itemNotMediaFile">
        <source>Not a readable media file</source>
        <translation>पढ़ने योग्य मीडिया फ़ाइल नहीं</translation>
    </message>
    <message id="language">
        <source>Language</source>
        <translation>भाषा</translation>
    </message>
    <message id="languageAndSubtitles">
        <source>Audio &amp; Subtitles</source>
        <translation>ऑडियो और सबटाइटल</translation>
    </message>
    <message id="languageSystem">
        <source>System (default)</source>
        <translation>सिस्टम (डिफ़ॉल्ट)</translation>
    </message>
    <message id="legalAndPrivacy">
        <source>Legal &amp; Privacy</source>
        <translation>कानूनी जानकारी और गोपनीयता</translation>
    </message>
    <message id="legalNotice">
        <source>Legal Notice</source>
        <translation>कानूनी सूचना</translation>
    </message>
    <message id="localServerWifi">
        <source>Local server (Wi-Fi)</source>
        <translation>लोकल सर्वर (Wi-Fi)</translation>
    </message>
    <message id="mediaEngineNotice">
        <source>Media engine: FFmpeg (LGPL v2.1) • OpenH264 (BSD) • libass (ISC).</source>
        <translation>मीडिया इंजन: FFmpeg (LGPL v2.1) • OpenH264 (BSD) • libass (ISC)।</translation>
    </message>
    <message id="miniWindowMode">
        <source>Mini window mode</source>
        <translation>मिनी विंडो मोड</translation>
    </message>
    <message id="myTv">
        <source>My TV</source>
        <translation>मेरा टीवी</translation>
    </message>
    <message id="myVideos">
        <source>My videos</source>
        <translation>मेरे वीडियो</translation>
    </message>
    <message id="nextVideo">
        <source>Next video</source>
        <translation>अगला वीडियो</translation>
    </message>
    <message id="noTvDetected">
        <source>No TV detected yet. Make sure it is turned on and on the same Wi-Fi.</source>
        <translation>अभी तक कोई टीवी नहीं मिला। पक्का करें कि वह चालू है और उसी Wi-Fi पर है।</translation>
    </message>
    <message id="noTvSelected">
        <source>No TV selected</source>
        <translation>कोई टीवी नहीं चुना गया</translation>
    </message>
    <message id="noVideoInList">
        <source>No video in list</source>
        <translation>सूची में कोई वीडियो नहीं है</translation>
    </message>
    <message id="noVideoRecognized">
        <source>No supported video found in this drop.</source>
        <translation>छोड़ी गई फ़ाइलों में कोई समर्थित वीडियो नहीं मिला।</translation>
    </message>
    <message id="none">
        <source>None</source>
        <translation>कोई नहीं</translation>
    </message>
    <message id="originalVideoLanguage">
        <source>Original video language</source>
        <translation>वीडियो की मूल भाषा</translation>
    </message>
    <message id="pausedOnTv">
        <source>Paused on {tvName}</source>
        <translation>{tvName} पर रुका हुआ है</translation>
    </message>
    <message id="planForTv">
        <source>Plan for this TV</source>
        <translation>इस टीवी के लिए योजना</translation>
    </message>
    <message id="playbackError">
        <source>Unable to play this video on TV</source>
        <translation>यह वीडियो टीवी पर नहीं चल सका</translation>
    </message>
    <message id="playbackFinished">
        <source>Playback finished</source>
        <translation>प्लेबैक समाप्त</translation>
    </message>
    <message id="playingOnTv">
        <source>Playing on {tvName}</source>
        <translation>{tvName} पर चल रहा है</translation>
    </message>
    <message id="playlistEnded">
        <source>All the videos in your list have been played.</source>
        <translation>आपकी सूची के सभी वीडियो चल चुके हैं।</translation>
    </message>
    <message id="playlistRepaired">
        <source>Your list was repaired: entries that could not be read were left out.</source>
        <translation>आपकी सूची ठीक कर दी गई: जो प्रविष्टियाँ पढ़ी नहीं जा सकीं, उन्हें छोड़ दिया गया।</translation>
    </message>
    <message id="preparingVideo">
        <source>Preparing video on TV…</source>
        <translation>टीवी पर वीडियो तैयार हो रहा है…</translation>
    </message>
    <message id="previousVideo">
        <source>Previous video</source>
        <translation>पिछला वीडियो</translation>
    </message>
    <message id="privacyPolicy">
        <source>Privacy Policy</source>
        <translation>गोपनीयता नीति</translation>
    </message>
    <message id="readyToCastOn">
        <source>Ready to cast on {tvName}</source>
        <translation>{tvName} पर कास्ट करने के लिए तैयार</translation>
    </message>
    <message id="remoteControl">
        <source>Remote control</source>
        <translation>रिमोट कंट्रोल</translation>
    </message>
    <message id="remove">
        <source>Remove</source>
        <translation>हटाएँ</translation>
    </message>
    <message id="removeFromList">
        <source>Remove from list</source>
        <translation>सूची से हटाएँ</translation>
    </message>
    <message id="removeTv">
        <source>Remove TV</source>
        <translation>टीवी हटाएँ</translation>
    </message>
    <message id="removeTvConfirm">
        <source>Do you want to remove &quot;{tvName}&quot; from your list?</source>
        <translation>क्या आप &quot;{tvName}&quot; को अपनी सूची से हटाना चाहते हैं?</translation>
    </message>
    <message id="removeTvTitle">
        <source>Remove this TV?</source>
        <translation>यह टीवी हटाएँ?</translation>
    </message>
    <message id="resumedAt">
        <source>Resumed at {time}</source>
        <translation>{time} से फिर शुरू किया गया</translation>
    </message>
    <message id="scanAgain">
        <source>Scan again</source>
        <translation>फिर से खोजें</translation>
    </message>
    <message id="searchingTv">
        <source>Searching for your TV on Wi-Fi…</source>
        <translation>Wi-Fi पर आपका टीवी खोजा जा रहा है…</translation>
    </message>
    <message id="selectTvToCast">
        <source>Select your TV above to start playback</source>
        <translation>प्लेबैक शुरू करने के लिए ऊपर अपना टीवी चुनें</translation>
    </message>
    <message id="selectedTv">
        <source>Selected TV</source>
        <translation>चुना गया टीवी</translation>
    </message>
    <message id="selectedVideo">
        <source>Selected video</source>
        <translation>चुना गया वीडियो</translation>
    </message>
    <message id="serverAddressCopied">
        <source>Server address copied.</source>
        <translation>सर्वर का पता कॉपी हो गया।</translation>
    </message>
    <message id="serverRunning">
        <source>Active</source>
        <translation>सक्रिय</translation>
    </message>
    <message id="serverStarting">
        <source>Starting…</source>
        <translation>शुरू हो रहा है…</translation>
    </message>
    <message id="serverStatus">
        <source>Status</source>
        <translation>स्थिति</translation>
    </message>
    <message id="serverStopped">
        <source>Stopped</source>
        <translation>बंद</translation>
    </message>
    <message id="sizeBytes">
        <source>{size} B</source>
        <translation>{size} बाइट</translation>
    </message>
    <message id="sizeGigabytes">
        <source>{size} GB</source>
        <translation>{size} GB</translation>
    </message>
    <message id="sizeKilobytes">
        <source>{size} KB</source>
        <translation>{size} KB</translation>
    </message>
    <message id="sizeMegabytes">
        <source>{size} MB</source>
        <translation>{size} MB</translation>
    </message>
    <message id="startOver">
        <source>Start over</source>
        <translation>शुरू से चलाएँ</translation>
    </message>
    <message id="stopOnTv">
        <source>Stop on TV</source>
        <translation>टीवी पर रोकें</translation>
    </message>
    <message id="streamingMode">
        <source>Streaming mode</source>
        <translation>स्ट्रीमिंग मोड</translation>
    </message>
    <message id="subtitles">
        <source>Subtitles</source>
        <translation>सबटाइटल</translation>
    </message>
    <message id="termsOfService">
        <source>Terms of Service</source>
        <translation>सेवा की शर्तें</translation>
    </message>
    <message id="tvAddedCheckPower">
        <source>TV added (make sure it is turned on).</source>
        <translation>टीवी जोड़ा गया (पक्का करें कि वह चालू है)।</translation>
    </message>
    <message id="tvAddedReady">
        <source>TV added and ready to cast.</source>
        <translation>टीवी जोड़ा गया और कास्ट करने के लिए तैयार है।</translation>
    </message>
    <message id="tvAddressInvalid">
        <source>Enter an IPv4 address, with :port if needed (IPv6 is not supported).</source>
        <translation>एक IPv4 पता दर्ज करें, ज़रूरत हो तो :पोर्ट के साथ (IPv6 समर्थित नहीं है)।</translation>
    </message>
    <message id="tvFoundBody">
        <source>{tvName} is ready: choose it in Lumivane to start casting.</source>
        <translation>{tvName} तैयार है: कास्ट शुरू करने के लिए इसे Lumivane में चुनें।</translation>
    </message>
    <message id="tvFoundTitle">
        <source>TV found</source>
        <translation>टीवी मिला</translation>
    </message>
    <message id="tvIpLabel">
        <source>TV IP address (e.g. 192.168.1.5)</source>
        <translation>टीवी का IP पता (जैसे 192.168.1.5)</translation>
    </message>
    <message id="tvNameLabel">
        <source>TV name (e.g. Living Room TV)</source>
        <translation>टीवी का नाम (जैसे लिविंग रूम टीवी)</translation>
    </message>
    <message id="tvReady">
        <source>Ready</source>
        <translation>तैयार</translation>
    </message>
    <message id="tvRemoved">
        <source>TV removed.</source>
        <translation>टीवी हटा दिया गया।</translation>
    </message>
    <message id="tvTypeAirPlay">
        <source>Apple TV / AirPlay</source>
        <translation>Apple TV / AirPlay</translation>
    </message>
    <message id="tvTypeDlna">
        <source>Smart TV (Samsung, LG, Sony…)</source>
        <translation>स्मार्ट टीवी (Samsung, LG, Sony…)</translation>
    </message>
    <message id="tvTypeGoogleCast">
        <source>Android TV / Chromecast</source>
        <translation>Android TV / Chromecast</translation>
    </message>
    <message id="tvTypeLabel">
        <source>TV type</source>
        <translation>टीवी का प्रकार</translation>
    </message>
    <message id="videoAddedOne">
        <source>Video added to your list.</source>
        <translation>वीडियो आपकी सूची में जुड़ गया।</translation>
    </message>
    <message id="videosAddedMany">
        <source>{count} videos added to your list.</source>
        <translation>{count} वीडियो आपकी सूची में जुड़ गए।</translation>
    </message>
    <message id="yourTv">
        <source>your TV</source>
        <translation>आपके टीवी</translation>
    </message>
</context>
</TS>
