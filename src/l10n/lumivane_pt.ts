<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt" sourcelanguage="en">
<context>
    <name></name>
    <message id="accentColor">
        <source>Accent color</source>
        <translation>Cor de destaque</translation>
    </message>
    <message id="add">
        <source>Add</source>
        <translation>Adicionar</translation>
    </message>
    <message id="addFolder">
        <source>Add folder</source>
        <translation>Adicionar pasta</translation>
    </message>
    <message id="addMovieOrVideo">
        <source>Add a movie or video</source>
        <translation>Adicionar um filme ou vídeo</translation>
    </message>
    <message id="addSubtitleFile">
        <source>Add file</source>
        <translation>Adicionar arquivo</translation>
    </message>
    <message id="addTvByIp">
        <source>Add TV by IP</source>
        <translation>Adicionar TV por IP</translation>
    </message>
    <message id="addTvManually">
        <source>Add a TV manually</source>
        <translation>Adicionar uma TV manualmente</translation>
    </message>
    <message id="advancedInfo">
        <source>Advanced info</source>
        <translation>Informações avançadas</translation>
    </message>
    <message id="appearance">
        <source>Appearance</source>
        <translation>Aparência</translation>
    </message>
    <message id="audioAndSubtitles">
        <source>Audio &amp; Subs</source>
        <translation>Áudio e legendas</translation>
    </message>
    <message id="audioLanguage">
        <source>Audio language</source>
        <translation>Idioma do áudio</translation>
    </message>
    <message id="autoplay">
        <source>Auto-next</source>
        <translation>Reprodução automática</translation>
    </message>
    <message id="autoplayTooltip">
        <source>Automatically play the next video when finished</source>
        <translation>Reproduzir automaticamente o próximo vídeo ao terminar</translation>
    </message>
    <message id="burnInSubtitlesSubtitle">
        <source>Enable if your TV does not display subtitles on its own.</source>
        <translation>Ative esta opção se a sua TV não exibir as legendas sozinha.</translation>
    </message>
    <message id="burnInSubtitlesTitle">
        <source>Burn subtitles into video</source>
        <translation>Embutir as legendas no vídeo</translation>
    </message>
    <message id="burnInSubtitlesUnavailable">
        <source>Unavailable with the current FFmpeg build on this device (subtitles already work without this option).</source>
        <translation>Indisponível com a versão atual do FFmpeg neste dispositivo (as legendas já funcionam sem esta opção).</translation>
    </message>
    <message id="cancel">
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message id="cantSeeTvSubtitle">
        <source>Make sure your TV is turned on and connected to the same Wi-Fi network as this device.</source>
        <translation>Verifique se a sua TV está ligada e conectada à mesma rede Wi-Fi deste dispositivo.</translation>
    </message>
    <message id="castStoppedOnTv">
        <source>Stopped on the TV</source>
        <translation>Interrompido na TV</translation>
    </message>
    <message id="castTakenOver">
        <source>Another device took over {tvName}</source>
        <translation>Outro dispositivo assumiu o controle de {tvName}</translation>
    </message>
    <message id="chooseVideo">
        <source>Choose a video</source>
        <translation>Escolher um vídeo</translation>
    </message>
    <message id="clearList">
        <source>Clear list</source>
        <translation>Limpar lista</translation>
    </message>
    <message id="codecs">
        <source>Codecs</source>
        <translation>Codecs</translation>
    </message>
    <message id="colorAmber">
        <source>Amber</source>
        <translation>Âmbar</translation>
    </message>
    <message id="colorCopper">
        <source>Copper</source>
        <translation>Cobre</translation>
    </message>
    <message id="colorCoral">
        <source>Coral</source>
        <translation>Coral</translation>
    </message>
    <message id="colorCyan">
        <source>Blue</source>
        <translation>Azul</translation>
    </message>
    <message id="colorMint">
        <source>Mint</source>
        <translation>Menta</translation>
    </message>
    <message id="colorViolet">
        <source>Violet</source>
        <translation>Violeta</translation>
    </message>
    <message id="compatibilityFallbackBanner">
        <source>Format not supported by this TV — converting automatically, this may take a few seconds…</source>
        <translation>Formato não suportado por esta TV — convertendo automaticamente, isso pode levar alguns segundos…</translation>
    </message>
    <message id="compatibilityModeBadge">
        <source>Compatibility mode</source>
        <translation>Modo de compatibilidade</translation>
    </message>
    <message id="connectingToTv">
        <source>Connecting to {tvName}…</source>
        <translation>Conectando a {tvName}…</translation>
    </message>
    <message id="conversionAlways">
        <source>Always convert</source>
        <translation>Sempre converter</translation>
    </message>
    <message id="conversionAutomatic">
        <source>Automatic</source>
        <translation>Automático</translation>
    </message>
    <message id="conversionNever">
        <source>Send files as they are</source>
        <translation>Enviar os arquivos como estão</translation>
    </message>
    <message id="convertingVideoBanner">
        <source>Adapting video format for your TV, please wait…</source>
        <translation>Adaptando o formato do vídeo para a sua TV, aguarde…</translation>
    </message>
    <message id="copyAddress">
        <source>Copy address</source>
        <translation>Copiar endereço</translation>
    </message>
    <message id="dropVideosDesktop">
        <source>Drag and drop your videos here or choose them from your computer.</source>
        <translation>Arraste e solte seus vídeos aqui ou escolha-os no seu computador.</translation>
    </message>
    <message id="dropVideosHere">
        <source>Drop your videos here</source>
        <translation>Solte seus vídeos aqui</translation>
    </message>
    <message id="enterIp">
        <source>Enter IP</source>
        <translation>Digite o IP</translation>
    </message>
    <message id="errorAirPlayPinRequired">
        <source>This TV requires an AirPlay pairing code, which is not supported yet.</source>
        <translation>Esta TV exige um código de pareamento AirPlay, que ainda não é suportado.</translation>
    </message>
    <message id="errorFileNotFound">
        <source>The video &quot;{fileName}&quot; could not be found. It may have been moved or deleted.</source>
        <translation>O vídeo &quot;{fileName}&quot; não foi encontrado. Ele pode ter sido movido ou excluído.</translation>
    </message>
    <message id="errorLabel">
        <source>Error</source>
        <translation>Erro</translation>
    </message>
    <message id="errorLocalNetworkUnavailable">
        <source>Local Wi-Fi connection unavailable. Make sure you are connected to Wi-Fi and try again.</source>
        <translation>Conexão Wi-Fi local indisponível. Verifique se você está conectado ao Wi-Fi e tente novamente.</translation>
    </message>
    <message id="errorNoTvSelected">
        <source>Select your TV above first (or add it by IP).</source>
        <translation>Primeiro selecione sua TV acima (ou adicione-a por IP).</translation>
    </message>
    <message id="errorNoVideoSelected">
        <source>Add a video to your list first to start playing.</source>
        <translation>Adicione primeiro um vídeo à sua lista para começar a reproduzir.</translation>
    </message>
    <message id="errorTvRejectedMedia">
        <source>Your TV couldn&apos;t play this video. Make sure both devices are on the same Wi-Fi or try another format.</source>
        <translation>Sua TV não conseguiu reproduzir este vídeo. Verifique se os dois dispositivos estão na mesma rede Wi-Fi ou tente outro formato.</translation>
    </message>
    <message id="errorTvTimeout">
        <source>Your TV is taking too long to respond. Make sure it is turned on and try again.</source>
        <translation>Sua TV está demorando muito para responder. Verifique se ela está ligada e tente novamente.</translation>
    </message>
    <message id="errorTvUnreachable">
        <source>Unable to reach your TV. Make sure it is turned on and connected to the same Wi-Fi.</source>
        <translation>Não foi possível acessar sua TV. Verifique se ela está ligada e conectada à mesma rede Wi-Fi.</translation>
    </message>
    <message id="errorUnknownPlayback">
        <source>Something went wrong while playing on your TV. Please try again in a moment.</source>
        <translation>Algo deu errado durante a reprodução na sua TV. Tente novamente em instantes.</translation>
    </message>
    <message id="errorVideoPreparationFailed">
        <source>Unable to prepare this video for your TV. The file may be damaged or in an unsupported format.</source>
        <translation>Não foi possível preparar este vídeo para sua TV. O arquivo pode estar danificado ou em um formato não suportado.</translation>
    </message>
    <message id="expandWindow">
        <source>Expand window</source>
        <translation>Expandir janela</translation>
    </message>
    <message id="importingVideoBanner">
        <source>Preparing your video, please wait…</source>
        <translation>Preparando seu vídeo, aguarde…</translation>
    </message>
    <message id="importingVideoShort">
        <source>Importing…</source>
        <translation>Importando…</translation>
    </message>
    <message id="itemFileNotFound">
        <source>File not found</source>
        <translation>Arquivo não encontrado</translation>
    </message>
    <message id="itemNoVideoStream">
        <source>No video stream</source>
        <translation>Sem faixa de vídeo</translation>
    </message>
    <message id="itemNotMediaFile">
        <source>Not a readable media file</source>
        <translation>Não é um arquivo de mídia legível</translation>
    </message>
    <message id="language">
        <source>Language</source>
        <translation>Idioma</translation>
    </message>
    <message id="languageAndSubtitles">
        <source>Audio &amp; Subtitles</source>
        <translation>Áudio e legendas</translation>
    </message>
    <message id="languageSystem">
        <source>System (default)</source>
        <translation>Sistema (padrão)</translation>
    </message>
    <message id="legalAndPrivacy">
        <source>Legal &amp; Privacy</source>
        <translation>Informações legais e privacidade</translation>
    </message>
    <message id="legalNotice">
        <source>Legal Notice</source>
        <translation>Aviso legal</translation>
    </message>
    <message id="localServerWifi">
        <source>Local server (Wi-Fi)</source>
        <translation>Servidor local (Wi-Fi)</translation>
    </message>
    <message id="mediaEngineNotice">
        <source>Media engine: FFmpeg (LGPL v2.1) • OpenH264 (BSD) • libass (ISC).</source>
        <translation>Mecanismo de mídia: FFmpeg (LGPL v2.1) • OpenH264 (BSD) • libass (ISC).</translation>
    </message>
    <message id="miniWindowMode">
        <source>Mini window mode</source>
        <translation>Modo de minijanela</translation>
    </message>
    <message id="myTv">
        <source>My TV</source>
        <translation>Minha TV</translation>
    </message>
    <message id="myVideos">
        <source>My videos</source>
        <translation>Meus vídeos</translation>
    </message>
    <message id="nextVideo">
        <source>Next video</source>
        <translation>Próximo vídeo</translation>
    </message>
    <message id="noTvDetected">
        <source>No TV detected yet. Make sure it is turned on and on the same Wi-Fi.</source>
        <translation>Nenhuma TV detectada ainda. Verifique se ela está ligada e na mesma rede Wi-Fi.</translation>
    </message>
    <message id="noTvSelected">
        <source>No TV selected</source>
        <translation>Nenhuma TV selecionada</translation>
    </message>
    <message id="noVideoInList">
        <source>No video in list</source>
        <translation>Nenhum vídeo na lista</translation>
    </message>
    <message id="noVideoRecognized">
        <source>No supported video found in this drop.</source>
        <translation>Nenhum vídeo compatível foi encontrado entre os arquivos soltos.</translation>
    </message>
    <message id="none">
        <source>None</source>
        <translation>Nenhum</translation>
    </message>
    <message id="originalVideoLanguage">
        <source>Original video language</source>
        <translation>Idioma original do vídeo</translation>
    </message>
    <message id="pausedOnTv">
        <source>Paused on {tvName}</source>
        <translation>Pausado em {tvName}</translation>
    </message>
    <message id="planForTv">
        <source>Plan for this TV</source>
        <translation>Plano para esta TV</translation>
    </message>
    <message id="playbackError">
        <source>Unable to play this video on TV</source>
        <translation>Não foi possível reproduzir este vídeo na TV</translation>
    </message>
    <message id="playbackFinished">
        <source>Playback finished</source>
        <translation>Reprodução concluída</translation>
    </message>
    <message id="playingOnTv">
        <source>Playing on {tvName}</source>
        <translation>Reproduzindo em {tvName}</translation>
    </message>
    <message id="playlistEnded">
        <source>All the videos in your list have been played.</source>
        <translation>Todos os vídeos da sua lista foram reproduzidos.</translation>
    </message>
    <message id="playlistRepaired">
        <source>Your list was repaired: entries that could not be read were left out.</source>
        <translation>Sua lista foi reparada: as entradas que não puderam ser lidas foram deixadas de fora.</translation>
    </message>
    <message id="preparingVideo">
        <source>Preparing video on TV…</source>
        <translation>Preparando o vídeo na TV…</translation>
    </message>
    <message id="previousVideo">
        <source>Previous video</source>
        <translation>Vídeo anterior</translation>
    </message>
    <message id="privacyPolicy">
        <source>Privacy Policy</source>
        <translation>Política de privacidade</translation>
    </message>
    <message id="readyToCastOn">
        <source>Ready to cast on {tvName}</source>
        <translation>Pronto para transmitir em {tvName}</translation>
    </message>
    <message id="remoteControl">
        <source>Remote control</source>
        <translation>Controle remoto</translation>
    </message>
    <message id="remove">
        <source>Remove</source>
        <translation>Remover</translation>
    </message>
    <message id="removeFromList">
        <source>Remove from list</source>
        <translation>Remover da lista</translation>
    </message>
    <message id="removeTv">
        <source>Remove TV</source>
        <translation>Remover TV</translation>
    </message>
    <message id="removeTvConfirm">
        <source>Do you want to remove &quot;{tvName}&quot; from your list?</source>
        <translation>Deseja remover &quot;{tvName}&quot; da sua lista?</translation>
    </message>
    <message id="removeTvTitle">
        <source>Remove this TV?</source>
        <translation>Remover esta TV?</translation>
    </message>
    <message id="resumedAt">
        <source>Resumed at {time}</source>
        <translation>Retomado em {time}</translation>
    </message>
    <message id="scanAgain">
        <source>Scan again</source>
        <translation>Procurar novamente</translation>
    </message>
    <message id="searchingTv">
        <source>Searching for your TV on Wi-Fi…</source>
        <translation>Procurando sua TV na rede Wi-Fi…</translation>
    </message>
    <message id="selectTvToCast">
        <source>Select your TV above to start playback</source>
        <translation>Selecione sua TV acima para iniciar a reprodução</translation>
    </message>
    <message id="selectedTv">
        <source>Selected TV</source>
        <translation>TV selecionada</translation>
    </message>
    <message id="selectedVideo">
        <source>Selected video</source>
        <translation>Vídeo selecionado</translation>
    </message>
    <message id="serverAddressCopied">
        <source>Server address copied.</source>
        <translation>Endereço do servidor copiado.</translation>
    </message>
    <message id="serverRunning">
        <source>Active</source>
        <translation>Ativo</translation>
    </message>
    <message id="serverStarting">
        <source>Starting…</source>
        <translation>Iniciando…</translation>
    </message>
    <message id="serverStatus">
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message id="serverStopped">
        <source>Stopped</source>
        <translation>Parado</translation>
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
        <translation>Recomeçar</translation>
    </message>
    <message id="stopOnTv">
        <source>Stop on TV</source>
        <translation>Parar na TV</translation>
    </message>
    <message id="streamingMode">
        <source>Streaming mode</source>
        <translation>Modo de transmissão</translation>
    </message>
    <message id="subtitles">
        <source>Subtitles</source>
        <translation>Legendas</translation>
    </message>
    <message id="termsOfService">
        <source>Terms of Service</source>
        <translation>Termos de serviço</translation>
    </message>
    <message id="tvAddedCheckPower">
        <source>TV added (make sure it is turned on).</source>
        <translation>TV adicionada (verifique se ela está ligada).</translation>
    </message>
    <message id="tvAddedReady">
        <source>TV added and ready to cast.</source>
        <translation>TV adicionada e pronta para transmitir.</translation>
    </message>
    <message id="tvAddressInvalid">
        <source>Enter an IPv4 address, with :port if needed (IPv6 is not supported).</source>
        <translation>Introduza um endereço IPv4, com :porta se necessário (IPv6 não é suportado).</translation>
    </message>
    <message id="tvFoundBody">
        <source>{tvName} is ready: choose it in Lumivane to start casting.</source>
        <translation>{tvName} está pronta: escolha-a no Lumivane para começar a transmitir.</translation>
    </message>
    <message id="tvFoundTitle">
        <source>TV found</source>
        <translation>TV encontrada</translation>
    </message>
    <message id="tvIpLabel">
        <source>TV IP address (e.g. 192.168.1.5)</source>
        <translation>Endereço IP da TV (ex.: 192.168.1.5)</translation>
    </message>
    <message id="tvNameLabel">
        <source>TV name (e.g. Living Room TV)</source>
        <translation>Nome da TV (ex.: TV da sala)</translation>
    </message>
    <message id="tvReady">
        <source>Ready</source>
        <translation>Pronta</translation>
    </message>
    <message id="tvRemoved">
        <source>TV removed.</source>
        <translation>TV removida.</translation>
    </message>
    <message id="tvTypeAirPlay">
        <source>Apple TV / AirPlay</source>
        <translation>Apple TV / AirPlay</translation>
    </message>
    <message id="tvTypeDlna">
        <source>Smart TV (Samsung, LG, Sony…)</source>
        <translation>TV inteligente (Samsung, LG, Sony…)</translation>
    </message>
    <message id="tvTypeGoogleCast">
        <source>Android TV / Chromecast</source>
        <translation>Android TV / Chromecast</translation>
    </message>
    <message id="tvTypeLabel">
        <source>TV type</source>
        <translation>Tipo de TV</translation>
    </message>
    <message id="videoAddedOne">
        <source>Video added to your list.</source>
        <translation>Vídeo adicionado à sua lista.</translation>
    </message>
    <message id="videosAddedMany">
        <source>{count} videos added to your list.</source>
        <translation>{count} vídeos adicionados à sua lista.</translation>
    </message>
    <message id="yourTv">
        <source>your TV</source>
        <translation>sua TV</translation>
    </message>
</context>
</TS>
