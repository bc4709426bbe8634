<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name></name>
    <message id="accentColor">
        <source>Accent color</source>
        <translation>强调色</translation>
    </message>
    <message id="add">
        <source>Add</source>
        <translation>添加</translation>
    </message>
    <message id="addFolder">
        <source>Add folder</source>
        <translation>添加文件夹</translation>
    </message>
    <message id="addMovieOrVideo">
        <source>Add a movie or video</source>
        <translation>添加电影或视频</translation>
    </message>
    <message id="addSubtitleFile">
        <source>Add file</source>
        <translation>添加文件</translation>
    </message>
    <message id="addTvByIp">
        <source>Add TV by IP</source>
        <translation>通过 IP 添加电视</translation>
    </message>
    <message id="addTvManually">
        <source>Add a TV manually</source>
        <translation>手动添加电视</translation>
    </message>
    <message id="advancedInfo">
        <source>Advanced info</source>
        <translation>高级信息</translation>
    </message>
    <message id="appearance">
        <source>Appearance</source>
        <translation>外观</translation>
    </message>
    <message id="audioAndSubtitles">
        <source>Audio &amp; Subs</source>
        <translation>音频和字幕</translation>
    </message>
    <message id="audioLanguage">
        <source>Audio language</source>
        <translation>音频语言</translation>
    </message>
    <message id="autoplay">
        <source>Auto-next</source>
        <translation>自动播放下一个</translation>
    </message>
    <message id="autoplayTooltip">
        <source>Automatically play the next video when finished</source>
        <translation>播放结束后自动播放下一个视频</translation>
    </message>
    <message id="burnInSubtitlesSubtitle">
        <source>Enable if your TV does not display subtitles on its own.</source>
        <translation>如果电视无法自行显示字幕，请开启此选项。</translation>
    </message>
    <message id="burnInSubtitlesTitle">
        <source>Burn subtitles into video</source>
        <translation>将字幕烧录到视频中</translation>
    </message>
    <message id="burnInSubtitlesUnavailable">
        <source>Unavailable with the current FFmpeg build on this device (subtitles already work without this option).</source>
        <translation>此设备上当前的 FFmpeg 版本不支持此功能（不开启此选项，字幕也能正常显示）。</translation>
    </message>
    <message id="cancel">
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message id="cantSeeTvSubtitle">
        <source>Make sure your TV is turned on and connected to the same Wi-Fi network as this device.</source>
        <translation>请确认电视已开机，并与本设备连接到同一 Wi-Fi 网络。</translation>
    </message>
    <message id="castStoppedOnTv">
        <source>Stopped on the TV</source>
        <translation>已在电视上停止</translation>
    </message>
    <message id="castTakenOver">
        <source>Another device took over {tvName}</source>
        <translation>另一台设备接管了 {tvName}</translation>
    </message>
    <message id="chooseVideo">
        <source>Choose a video</source>
        <translation>选择视频</translation>
    </message>
    <message id="clearList">
        <source>Clear list</source>
        <translation>清空列表</translation>
    </message>
    <message id="codecs">
        <source>Codecs</source>
        <translation>编解码器</translation>
    </message>
    <message id="colorAmber">
        <source>Amber</source>
        <translation>琥珀色</translation>
    </message>
    <message id="colorCopper">
        <source>Copper</source>
        <translation>铜色</translation>
    </message>
    <message id="colorCoral">
        <source>Coral</source>
        <translation>珊瑚色</translation>
    </message>
    <message id="colorCyan">
        <source>Blue</source>
        <translation>蓝色</translation>
    </message>
    <message id="colorMint">
        <source>Mint</source>
        <translation>薄荷绿</translation>
    </message>
    <message id="colorViolet">
        <source>Violet</source>
        <translation>紫罗兰色</translation>
    </message>
    <message id="compatibilityFallbackBanner">
        <source>Format not supported by this TV — converting automatically, this may take a few seconds…</source>
        <translation>此电视不支持该格式——正在自动转换，可能需要几秒钟…</translation>
    </message>
    <message id="compatibilityModeBadge">
        <source>Compatibility mode</source>
        <translation>兼容模式</translation>
    </message>
    <message id="connectingToTv">
        <source>Connecting to {tvName}…</source>
        <translation>正在连接 {tvName}…</translation>
    </message>
    <message id="conversionAlways">
        <source>Always convert</source>
        <translation>始终转换</translation>
    </message>
    <message id="conversionAutomatic">
        <source>Automatic</source>
        <translation>自动</translation>
    </message>
    <message id="conversionNever">
        <source>Send files as they are</source>
        <translation>按原样发送文件</translation>
    </message>
    <message id="convertingVideoBanner">
        <source>Adapting video format for your TV, please wait…</source>
        <translation>正在为电视调整视频格式，请稍候…</translation>
    </message>
    <message id="copyAddress">
        <source>Copy address</source>
        <translation>复制地址</translation>
    </message>
    <message id="dropVideosDesktop">
        <source>Drag and drop your videos here or choose them from your computer.</source>
        <translation>将视频拖放到此处，或从电脑中选择。</translation>
    </message>
    <message id="dropVideosHere">
        <source>Drop your videos here</source>
        <translation>将视频拖到这里</translation>
    </message>
    <message id="enterIp">
        <source>Enter IP</source>
        <translation>输入 IP</translation>
    </message>
    <message id="errorAirPlayPinRequired">
        <source>This TV requires an AirPlay pairing code, which is not supported yet.</source>
        <translation>此电视需要 AirPlay 配对码，目前尚不支持。</translation>
    </message>
    <message id="errorFileNotFound">
        <source>The video &quot;{fileName}&quot; could not be found. It may have been moved or deleted.</source>
        <translation>找不到视频“{fileName}”，它可能已被移动或删除。</translation>
    </message>
    <message id="errorLabel">
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message id="errorLocalNetworkUnavailable">
        <source>Local Wi-Fi connection unavailable. Make sure you are connected to Wi-Fi and try again.</source>
        <translation>本地 Wi-Fi 连接不可用。请确认已连接到 Wi-Fi 后重试。</translation>
    </message>
    <message id="errorNoTvSelected">
        <source>Select your TV above first (or add it by IP).</source>
        <translation>请先在上方选择电视（或通过 IP 添加）。</translation>
    </message>
    <message id="errorNoVideoSelected">
        <source>Add a video to your list first to start playing.</source>
        <translation>请先向列表中添加视频，再开始播放。</translation>
    </message>
    <message id="errorTvRejectedMedia">
        <source>Your TV couldn&apos;t play this video. Make sure both devices are on the same Wi-Fi or try another format.</source>
        <translation>电视无法播放此视频。请确认两台设备连接在同一 Wi-Fi 下，或尝试其他格式。</translation>
    </message>
    <message id="errorTvTimeout">
        <source>Your TV is taking too long to respond. Make sure it is turned on and try again.</source>
        <translation>电视响应时间过长。请确认电视已开机，然后重试。</translation>
    </message>
    <message id="errorTvUnreachable">
        <source>Unable to reach your TV. Make sure it is turned on and connected to the same Wi-Fi.</source>
        <translation>无法连接到电视。请确认电视已开机并连接到同一 Wi-Fi。</translation>
    </message>
    <message id="errorUnknownPlayback">
        <source>Something went wrong while playing on your TV. Please try again in a moment.</source>
        <translation>在电视上播放时出现问题，请稍后重试。</translation>
    </message>
    <message id="errorVideoPreparationFailed">
        <source>Unable to prepare this video for your TV. The file may be damaged or in an unsupported format.</source>
        <translation>无法为电视准备此视频。文件可能已损坏，或格式不受支持。</translation>
    </message>
    <message id="expandWindow">
        <source>Expand window</source>
        <translation>展开窗口</translation>
    </message>
    <message id="importingVideoBanner">
        <source>Preparing your video, please wait…</source>
        <translation>正在准备视频，请稍候…</translation>
    </message>
    <message id="importingVideoShort">
        <source>Importing…</source>
        <translation>正在导入…</translation>
    </message>
    <message id="itemFileNotFound">
        <source>File not found</source>
        <translation>找不到文件</translation>
    </message>
    <message id="itemNoVideoStream">
        <source>No video stream</source>
        <translation>没有视频流</translation>
    </message>
    <message id="itemNotMediaFile">
        <source>Not a readable media file</source>
        <translation>不是可读取的媒体文件</translation>
    </message>
    <message id="language">
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message id="languageAndSubtitles">
        <source>Audio &amp; Subtitles</source>
        <translation>音频与字幕</translation>
    </message>
    <message id="languageSystem">
        <source>System (default)</source>
        <translation>跟随系统（默认）</translation>
    </message>
    <message id="legalAndPrivacy">
        <source>Legal &amp; Privacy</source>
        <translation>法律与隐私</translation>
    </message>
    <message id="legalNotice">
        <source>Legal Notice</source>
        <translation>法律声明</translation>
    </message>
    <message id="localServerWifi">
        <source>Local server (Wi-Fi)</source>
        <translation>本地服务器（Wi-Fi）</translation>
    </message>
    <message id="mediaEngineNotice">
        <source>Media engine: FFmpeg (LGPL v2.1) • OpenH264 (BSD) • libass (ISC).</source>
        <translation>媒体引擎：FFmpeg (LGPL v2.1) • OpenH264 (BSD) • libass (ISC)。</translation>
    </message>
    <message id="miniWindowMode">
        <source>Mini window mode</source>
        <translation>迷你窗口模式</translation>
    </message>
    <message id="myTv">
        <source>My TV</source>
        <translation>我的电视</translation>
    </message>
    <message id="myVideos">
        <source>My videos</source>
        <translation>我的视频</translation>
    </message>
    <message id="nextVideo">
        <source>Next video</source>
        <translation>下一个视频</translation>
    </message>
    <message id="noTvDetected">
        <source>No TV detected yet. Make sure it is turned on and on the same Wi-Fi.</source>
        <translation>尚未检测到电视。请确认电视已开机并连接到同一 Wi-Fi。</translation>
    </message>
    <message id="noTvSelected">
        <source>No TV selected</source>
        <translation>未选择电视</translation>
    </message>
    <message id="noVideoInList">
        <source>No video in list</source>
        <translation>列表中没有视频</translation>
    </message>
    <message id="noVideoRecognized">
        <source>No supported video found in this drop.</source>
        <translation>拖入的文件中没有受支持的视频。</translation>
    </message>
    <message id="none">
        <source>None</source>
        <translation>无</translation>
    </message>
    <message id="originalVideoLanguage">
        <source>Original video language</source>
        <translation>视频原始语言</translation>
    </message>
    <message id="pausedOnTv">
        <source>Paused on {tvName}</source>
        <translation>已在 {tvName} 上暂停</translation>
    </message>
    <message id="planForTv">
        <source>Plan for this TV</source>
        <translation>此电视的播放方案</translation>
    </message>
    <message id="playbackError">
        <source>Unable to play this video on TV</source>
        <translation>无法在电视上播放此视频</translation>
    </message>
    <message id="playbackFinished">
        <source>Playback finished</source>
        <translation>播放完毕</translation>
    </message>
    <message id="playingOnTv">
        <source>Playing on {tvName}</source>
        <translation>正在 {tvName} 上播放</translation>
    </message>
    <message id="playlistEnded">
        <source>All the videos in your list have been played.</source>
        <translation>列表中的所有视频已播放完毕。</translation>
    </message>
    <message id="playlistRepaired">
        <source>Your list was repaired: entries that could not be read were left out.</source>
        <translation>已修复您的列表：无法读取的条目已被略去。</translation>
    </message>
    <message id="preparingVideo">
        <source>Preparing video on TV…</source>
        <translation>正在电视上准备视频…</translation>
    </message>
    <message id="previousVideo">
        <source>Previous video</source>
        <translation>上一个视频</translation>
    </message>
    <message id="privacyPolicy">
        <source>Privacy Policy</source>
        <translation>隐私政策</translation>
    </message>
    <message id="readyToCastOn">
        <source>Ready to cast on {tvName}</source>
        <translation>准备投屏到 {tvName}</translation>
    </message>
    <message id="remoteControl">
        <source>Remote control</source>
        <translation>遥控器</translation>
    </message>
    <message id="remove">
        <source>Remove</source>
        <translation>删除</translation>
    </message>
    <message id="removeFromList">
        <source>Remove from list</source>
        <translation>从列表中移除</translation>
    </message>
    <message id="removeTv">
        <source>Remove TV</source>
        <translation>删除电视</translation>
    </message>
    <message id="removeTvConfirm">
        <source>Do you want to remove &quot;{tvName}&quot; from your list?</source>
        <translation>确定要从列表中删除“{tvName}”吗？</translation>
    </message>
    <message id="removeTvTitle">
        <source>Remove this TV?</source>
        <translation>删除这台电视？</translation>
    </message>
    <message id="resumedAt">
        <source>Resumed at {time}</source>
        <translation>已从 {time} 继续播放</translation>
    </message>
    <message id="scanAgain">
        <source>Scan again</source>
        <translation>重新扫描</translation>
    </message>
    <message id="searchingTv">
        <source>Searching for your TV on Wi-Fi…</source>
        <translation>正在 Wi-Fi 中搜索电视…</translation>
    </message>
    <message id="selectTvToCast">
        <source>Select your TV above to start playback</source>
        <translation>请在上方选择电视以开始播放</translation>
    </message>
    <message id="selectedTv">
        <source>Selected TV</source>
        <translation>已选电视</translation>
    </message>
    <message id="selectedVideo">
        <source>Selected video</source>
        <translation>已选视频</translation>
    </message>
    <message id="serverAddressCopied">
        <source>Server address copied.</source>
        <translation>服务器地址已复制。</translation>
    </message>
    <message id="serverRunning">
        <source>Active</source>
        <translation>运行中</translation>
    </message>
    <message id="serverStarting">
        <source>Starting…</source>
        <translation>正在启动…</translation>
    </message>
    <message id="serverStatus">
        <source>Status</source>
        <translation>状态</translation>
    </message>
    <message id="serverStopped">
        <source>Stopped</source>
        <translation>已停止</translation>
    </message>
    <message id="sizeBytes">
        <source>{size} B</source>
        <translation>{size} 字节</translation>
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
        <translation>从头开始</translation>
    </message>
    <message id="stopOnTv">
        <source>Stop on TV</source>
        <translation>在电视上停止</translation>
    </message>
    <message id="streamingMode">
        <source>Streaming mode</source>
        <translation>流式传输模式</translation>
    </message>
    <message id="subtitles">
        <source>Subtitles</source>
        <translation>字幕</translation>
    </message>
    <message id="termsOfService">
        <source>Terms of Service</source>
        <translation>服务条款</translation>
    </message>
    <message id="tvAddedCheckPower">
        <source>TV added (make sure it is turned on).</source>
        <translation>已添加电视（请确认电视已开机）。</translation>
    </message>
    <message id="tvAddedReady">
        <source>TV added and ready to cast.</source>
        <translation>已添加电视，可以开始投屏了。</translation>
    </message>
    <message id="tvAddressInvalid">
        <source>Enter an IPv4 address, with :port if needed (IPv6 is not supported).</source>
        <translation>请输入 IPv4 地址，必要时加上 :端口（不支持 IPv6）。</translation>
    </message>
    <message id="tvFoundBody">
        <source>{tvName} is ready: choose it in Lumivane to start casting.</source>
        <translation>{tvName} 已就绪：在 Lumivane 中选择它即可开始投屏。</translation>
    </message>
    <message id="tvFoundTitle">
        <source>TV found</source>
        <translation>已发现电视</translation>
    </message>
    <message id="tvIpLabel">
        <source>TV IP address (e.g. 192.168.1.5)</source>
        <translation>电视 IP 地址（例如 192.168.1.5）</translation>
    </message>
    <message id="tvNameLabel">
        <source>TV name (e.g. Living Room TV)</source>
        <translation>电视名称（例如：客厅电视）</translation>
    </message>
    <message id="tvReady">
        <source>Ready</source>
        <translation>就绪</translation>
    </message>
    <message id="tvRemoved">
        <source>TV removed.</source>
        <translation>已删除电视。</translation>
    </message>
    <message id="tvTypeAirPlay">
        <source>Apple TV / AirPlay</source>
        <translation>Apple TV / AirPlay</translation>
    </message>
    <message id="tvTypeDlna">
        <source>Smart TV (Samsung, LG, Sony…)</source>
        <translation>智能电视（三星、LG、索尼…）</translation>
    </message>
    <message id="tvTypeGoogleCast">
        <source>Android TV / Chromecast</source>
        <translation>Android TV / Chromecast</translation>
    </message>
    <message id="tvTypeLabel">
        <source>TV type</source>
        <translation>电视类型</translation>
    </message>
    <message id="videoAddedOne">
        <source>Video added to your list.</source>
        <translation>已添加视频到列表。</translation>
    </message>
    <message id="videosAddedMany">
        <source>{count} videos added to your list.</source>
        <translation>已添加 {count} 个视频到列表。</translation>
    </message>
    <message id="yourTv">
        <source>your TV</source>
        <translation>你的电视</translation>
    </message>
</context>
</TS>
