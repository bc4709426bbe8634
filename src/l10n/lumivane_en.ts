<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name></name>
    <message id="accentColor">
        <source>Accent color</source>
        <translation>Accent color</translation>
    </message>
    <message id="add">
        <source>Add</source>
        <translation>Add</translation>
    </message>
    <message id="addFolder">
        <source>Add folder</source>
        <translation>Add folder</translation>
    </message>
    <message id="addMovieOrVideo">
        <source>Add a movie or video</source>
        <translation>Add a movie or video</translation>
    </message>
    <message id="addSubtitleFile">
        <source>Add file</source>
        <translation>Add file</translation>
    </message>
    <message id="addTvByIp">
        <source>Add TV by IP</source>
        <translation>Add TV by IP</translation>
    </message>
    <message id="addTvManually">
        <source>Add a TV manually</source>
        <translation>Add a TV manually</translation>
    </message>
    <message id="advancedInfo">
        <source>Advanced info</source>
        <translation>Advanced info</translation>
    </message>
    <message id="appearance">
        <source>Appearance</source>
        <translation>Appearance</translation>
    </message>
    <message id="audioAndSubtitles">
        <source>Audio &amp; Subs</source>
        <translation>Audio &amp; Subs</translation>
    </message>
    <message id="audioLanguage">
        <source>Audio language</source>
        <translation>Audio language</translation>
    </message>
    <message id="autoplay">
        <source>Auto-next</source>
        <translation>Auto-next</translation>
    </message>
    <message id="autoplayTooltip">
        <source>Automatically play the next video when finished</source>
        <translation>Automatically play the next video when finished</translation>
    </message>
    <message id="burnInSubtitlesSubtitle">
        <source>Enable if your TV does not display subtitles on its own.</source>
        <translation>Enable if your TV does not display subtitles on its own.</translation>
    </message>
    <message id="burnInSubtitlesTitle">
        <source>Burn subtitles into video</source>
        <translation>Burn subtitles into video</translation>
    </message>
    <message id="burnInSubtitlesUnavailable">
        <source>Unavailable with the current FFmpeg build on this device (subtitles already work without this option).</source>
        <translation>Unavailable with the current FFmpeg build on this device (subtitles already work without this option).</translation>
    </message>
    <message id="cancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="cantSeeTvSubtitle">
        <source>Make sure your TV is turned on and connected to the same Wi-Fi network as this device.</source>
        <translation>Make sure your TV is turned on and connected to the same Wi-Fi network as this device.</translation>
    </message>
    <message id="castStoppedOnTv">
        <source>Stopped on the TV</source>
        <translation>Stopped on the TV</translation>
    </message>
    <message id="castTakenOver">
        <source>Another device took over {tvName}</source>
        <translation>Another device took over {tvName}</translation>
    </message>
    <message id="chooseVideo">
        <source>Choose a video</source>
        <translation>Choose a video</translation>
    </message>
    <message id="clearList">
        <source>Clear list</source>
        <translation>Clear list</translation>
    </message>
    <message id="codecs">
        <source>Codecs</source>
        <translation>Codecs</translation>
    </message>
    <message id="colorAmber">
        <source>Amber</source>
        <translation>Amber</translation>
    </message>
    <message id="colorCopper">
        <source>Copper</source>
        <translation>Copper</translation>
    </message>
    <message id="colorCoral">
        <source>Coral</source>
        <translation>Coral</translation>
    </message>
    <message id="colorCyan">
        <source>Blue</source>
        <translation>Blue</translation>
    </message>
    <message id="colorMint">
        <source>Mint</source>
        <translation>Mint</translation>
    </message>
    <message id="colorViolet">
        <source>Violet</source>
        <translation>Violet</translation>
    </message>
    <message id="compatibilityFallbackBanner">
        <source>Format not supported by this TV — converting automatically, this may take a few seconds…</source>
        <translation>Format not supported by this TV — converting automatically, this may take a few seconds…</translation>
    </message>
    <message id="compatibilityModeBadge">
        <source>Compatibility mode</source>
        <translation>Compatibility mode</translation>
    </message>
    <message id="connectingToTv">
        <source>Connecting to {tvName}…</source>
        <translation>Connecting to {tvName}…</translation>
    </message>
    <message id="conversionAlways">
        <source>Always convert</source>
        <translation>Always convert</translation>
    </message>
    <message id="conversionAutomatic">
        <source>Automatic</source>
        <translation>Automatic</translation>
    </message>
    <message id="conversionNever">
        <source>Send files as they are</source>
        <translation>Send files as they are</translation>
    </message>
    <message id="convertingVideoBanner">
        <source>Adapting video format for your TV, please wait…</source>
        <translation>Adapting video format for your TV, please wait…</translation>
    </message>
    <message id="copyAddress">
        <source>Copy address</source>
        <translation>Copy address</translation>
    </message>
    <message id="dropVideosDesktop">
        <source>Drag and drop your videos here or choose them from your computer.</source>
        <translation>Drag and drop your videos here or choose them from your computer.</translation>
    </message>
    <message id="dropVideosHere">
        <source>Drop your videos here</source>
        <translation>Drop your videos here</translation>
    </message>
    <message id="enterIp">
        <source>Enter IP</source>
        <translation>Enter IP</translation>
    </message>
    <message id="errorAirPlayPinRequired">
        <source>This TV requires an AirPlay pairing code, which is not supported yet.</source>
        <translation>This TV requires an AirPlay pairing code, which is not supported yet.</translation>
    </message>
    <message id="errorFileNotFound">
        <source>The video &quot;{fileName}&quot; could not be found. It may have been moved or deleted.</source>
        <translation>The video &quot;{fileName}&quot; could not be found. It may have been moved or deleted.</translation>
    </message>
    <message id="errorLabel">
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message id="errorLocalNetworkUnavailable">
        <source>Local Wi-Fi connection unavailable. Make sure you are connected to Wi-Fi and try again.</source>
        <translation>Local Wi-Fi connection unavailable. Make sure you are connected to Wi-Fi and try again.</translation>
    </message>
    <message id="errorNoTvSelected">
        <source>Select your TV above first (or add it by IP).</source>
        <translation>Select your TV above first (or add it by IP).</translation>
    </message>
    <message id="errorNoVideoSelected">
        <source>Add a video to your list first to start playing.</source>
        <translation>Add a video to your list first to start playing.</translation>
    </message>
    <message id="errorTvRejectedMedia">
        <source>Your TV couldn&apos;t play this video. Make sure both devices are on the same Wi-Fi or try another format.</source>
        <translation>Your TV couldn&apos;t play this video. Make sure both devices are on the same Wi-Fi or try another format.</translation>
    </message>
    <message id="errorTvTimeout">
        <source>Your TV is taking too long to respond. Make sure it is turned on and try again.</source>
        <translation>Your TV is taking too long to respond. Make sure it is turned on and try again.</translation>
    </message>
    <message id="errorTvUnreachable">
        <source>Unable to reach your TV. Make sure it is turned on and connected to the same Wi-Fi.</source>
        <translation>Unable to reach your TV. Make sure it is turned on and connected to the same Wi-Fi.</translation>
    </message>
    <message id="errorUnknownPlayback">
        <source>Something went wrong while playing on your TV. Please try again in a moment.</source>
        <translation>Something went wrong while playing on your TV. Please try again in a moment.</translation>
    </message>
    <message id="errorVideoPreparationFailed">
        <source>Unable to prepare this video for your TV. The file may be damaged or in an unsupported format.</source>
        <translation>Unable to prepare this video for your TV. The file may be damaged or in an unsupported format.</translation>
    </message>
    <message id="expandWindow">
        <source>Expand window</source>
        <translation>Expand window</translation>
    </message>
    <message id="importingVideoBanner">
        <source>Preparing your video, please wait…</source>
        <translation>Preparing your video, please wait…</translation>
    </message>
    <message id="importingVideoShort">
        <source>Importing…</source>
        <translation>Importing…</translation>
    </message>
    <message id="itemFileNotFound">
        <source>File not found</source>
        <translation>File not found</translation>
    </message>
    <message id="itemNoVideoStream">
        <source>No video stream</source>
        <translation>No video stream</translation>
    </message>
    <message id="itemNotMediaFile">
        <source>Not a readable media file</source>
        <translation>Not a readable media file</translation>
    </message>
    <message id="language">
        <source>Language</source>
        <translation>Language</translation>
    </message>
    <message id="languageAndSubtitles">
        <source>Audio &amp; Subtitles</source>
        <translation>Audio &amp; Subtitles</translation>
    </message>
    <message id="languageSystem">
        <source>System (default)</source>
        <translation>System (default)</translation>
    </message>
    <message id="legalAndPrivacy">
        <source>Legal &amp; Privacy</source>
        <translation>Legal &amp; Privacy</translation>
    </message>
    <message id="legalNotice">
        <source>Legal Notice</source>
        <translation>Legal Notice</translation>
    </message>
    <message id="localServerWifi">
        <source>Local server (Wi-Fi)</source>
        <translation>Local server (Wi-Fi)</translation>
    </message>
    <message id="mediaEngineNotice">
        <source>Media engine: FFmpeg (LGPL v2.1) • OpenH264 (BSD) • libass (ISC).</source>
        <translation>Media engine: FFmpeg (LGPL v2.1) • OpenH264 (BSD) • libass (ISC).</translation>
    </message>
    <message id="miniWindowMode">
        <source>Mini window mode</source>
        <translation>Mini window mode</translation>
    </message>
    <message id="myTv">
        <source>My TV</source>
        <translation>My TV</translation>
    </message>
    <message id="myVideos">
        <source>My videos</source>
        <translation>My videos</translation>
    </message>
    <message id="nextVideo">
        <source>Next video</source>
        <translation>Next video</translation>
    </message>
    <message id="noTvDetected">
        <source>No TV detected yet. Make sure it is turned on and on the same Wi-Fi.</source>
        <translation>No TV detected yet. Make sure it is turned on and on the same Wi-Fi.</translation>
    </message>
    <message id="noTvSelected">
        <source>No TV selected</source>
        <translation>No TV selected</translation>
    </message>
    <message id="noVideoInList">
        <source>No video in list</source>
        <translation>No video in list</translation>
    </message>
    <message id="noVideoRecognized">
        <source>No supported video found in this drop.</source>
        <translation>No supported video found in this drop.</translation>
    </message>
    <message id="none">
        <source>None</source>
        <translation>None</translation>
    </message>
    <message id="originalVideoLanguage">
        <source>Original video language</source>
        <translation>Original video language</translation>
    </message>
    <message id="pausedOnTv">
        <source>Paused on {tvName}</source>
        <translation>Paused on {tvName}</translation>
    </message>
    <message id="planForTv">
        <source>Plan for this TV</source>
        <translation>Plan for this TV</translation>
    </message>
    <message id="playbackError">
        <source>Unable to play this video on TV</source>
        <translation>Unable to play this video on TV</translation>
    </message>
    <message id="playbackFinished">
        <source>Playback finished</source>
        <translation>Playback finished</translation>
    </message>
    <message id="playingOnTv">
        <source>Playing on {tvName}</source>
        <translation>Playing on {tvName}</translation>
    </message>
    <message id="playlistEnded">
        <source>All the videos in your list have been played.</source>
        <translation>All the videos in your list have been played.</translation>
    </message>
    <message id="playlistRepaired">
        <source>Your list was repaired: entries that could not be read were left out.</source>
        <translation>Your list was repaired: entries that could not be read were left out.</translation>
    </message>
    <message id="preparingVideo">
        <source>Preparing video on TV…</source>
        <translation>Preparing video on TV…</translation>
    </message>
    <message id="previousVideo">
        <source>Previous video</source>
        <translation>Previous video</translation>
    </message>
    <message id="privacyPolicy">
        <source>Privacy Policy</source>
        <translation>Privacy Policy</translation>
    </message>
    <message id="readyToCastOn">
        <source>Ready to cast on {tvName}</source>
        <translation>Ready to cast on {tvName}</translation>
    </message>
    <message id="remoteControl">
        <source>Remote control</source>
        <translation>Remote control</translation>
    </message>
    <message id="remove">
        <source>Remove</source>
        <translation>Remove</translation>
    </message>
    <message id="removeFromList">
        <source>Remove from list</source>
        <translation>Remove from list</translation>
    </message>
    <message id="removeTv">
        <source>Remove TV</source>
        <translation>Remove TV</translation>
    </message>
    <message id="removeTvConfirm">
        <source>Do you want to remove &quot;{tvName}&quot; from your list?</source>
        <translation>Do you want to remove &quot;{tvName}&quot; from your list?</translation>
    </message>
    <message id="removeTvTitle">
        <source>Remove this TV?</source>
        <translation>Remove this TV?</translation>
    </message>
    <message id="resumedAt">
        <source>Resumed at {time}</source>
        <translation>Resumed at {time}</translation>
    </message>
    <message id="scanAgain">
        <source>Scan again</source>
        <translation>Scan again</translation>
    </message>
    <message id="searchingTv">
        <source>Searching for your TV on Wi-Fi…</source>
        <translation>Searching for your TV on Wi-Fi…</translation>
    </message>
    <message id="selectTvToCast">
        <source>Select your TV above to start playback</source>
        <translation>Select your TV above to start playback</translation>
    </message>
    <message id="selectedTv">
        <source>Selected TV</source>
        <translation>Selected TV</translation>
    </message>
    <message id="selectedVideo">
        <source>Selected video</source>
        <translation>Selected video</translation>
    </message>
    <message id="serverAddressCopied">
        <source>Server address copied.</source>
        <translation>Server address copied.</translation>
    </message>
    <message id="serverRunning">
        <source>Active</source>
        <translation>Active</translation>
    </message>
    <message id="serverStarting">
        <source>Starting…</source>
        <translation>Starting…</translation>
    </message>
    <message id="serverStatus">
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message id="serverStopped">
        <source>Stopped</source>
        <translation>Stopped</translation>
    </message>
    <message id="sizeBytes">
        <source>{size} B</source>
        <translation>{size} B</translation>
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
        <translation>Start over</translation>
    </message>
    <message id="stopOnTv">
        <source>Stop on TV</source>
        <translation>Stop on TV</translation>
    </message>
    <message id="streamingMode">
        <source>Streaming mode</source>
        <translation>Streaming mode</translation>
    </message>
    <message id="subtitles">
        <source>Subtitles</source>
        <translation>Subtitles</translation>
    </message>
    <message id="termsOfService">
        <source>Terms of Service</source>
        <translation>Terms of Service</translation>
    </message>
    <message id="tvAddedCheckPower">
        <source>TV added (make sure it is turned on).</source>
        <translation>TV added (make sure it is turned on).</translation>
    </message>
    <message id="tvAddedReady">
        <source>TV added and ready to cast.</source>
        <translation>TV added and ready to cast.</translation>
    </message>
    <message id="tvAddressInvalid">
        <source>Enter an IPv4 address, with :port if needed (IPv6 is not supported).</source>
        <translation>Enter an IPv4 address, with :port if needed (IPv6 is not supported).</translation>
    </message>
    <message id="tvFoundBody">
        <source>{tvName} is ready: choose it in Lumivane to start casting.</source>
        <translation>{tvName} is ready: choose it in Lumivane to start casting.</translation>
    </message>
    <message id="tvFoundTitle">
        <source>TV found</source>
        <translation>TV found</translation>
    </message>
    <message id="tvIpLabel">
        <source>TV IP address (e.g. 192.168.1.5)</source>
        <translation>TV IP address (e.g. 192.168.1.5)</translation>
    </message>
    <message id="tvNameLabel">
        <source>TV name (e.g. Living Room TV)</source>
        <translation>TV name (e.g. Living Room TV)</translation>
    </message>
    <message id="tvReady">
        <source>Ready</source>
        <translation>Ready</translation>
    </message>
    <message id="tvRemoved">
        <source>TV removed.</source>
        <translation>TV removed.</translation>
    </message>
    <message id="tvTypeAirPlay">
        <source>Apple TV / AirPlay</source>
        <translation>Apple TV / AirPlay</translation>
    </message>
    <message id="tvTypeDlna">
        <source>Smart TV (Samsung, LG, Sony…)</source>
        <translation>Smart TV (Samsung, LG, Sony…)</translation>
    </message>
    <message id="tvTypeGoogleCast">
        <source>Android TV / Chromecast</source>
        <translation>Android TV / Chromecast</translation>
    </message>
    <message id="tvTypeLabel">
        <source>TV type</source>
        <translation>TV type</translation>
    </message>
    <message id="videoAddedOne">
        <source>Video added to your list.</source>
        <translation>Video added to your list.</translation>
    </message>
    <message id="videosAddedMany">
        <source>{count} videos added to your list.</source>
        <translation>{count} videos added to your list.</translation>
    </message>
    <message id="yourTv">
        <source>your TV</source>
        <translation>your TV</translation>
    </message>
</context>
</TS>
