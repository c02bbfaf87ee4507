<?php
// Video-title proxy of the web site: the feed proxy in its title mode (same
// rate limit and origin check). POST the oEmbed lookup URL as the body, or
// pass it as `url`.
$_GET['oembed'] = '1';
require __DIR__ . '/rss-proxy.php';
